#include "M4BBuilder.h"

#include "build/AudioPipeline.h"
#include "build/BookAudio.h"
#include "build/BookPackager.h"
#include "build/BookSaver.h"
#include "build/BuildArguments.h"
#include "model/BuildError.h"
#include "plan/BuildUnit.h"
#include "build/CopiedAudio.h"
#include "build/HybridAudio.h"
#include "build/TranscodedAudio.h"
#include "build/WrittenAudio.h"
#include "build/UnitRecord.h"
#include "build/FFMetadataWriter.h"
#include "mp4/MP4AtomWriter.h"
#include "mp4/MP4ChapterLanguage.h"
#include "build/OutputVerifier.h"
#include "build/ProgressBudget.h"
#include "build/SourceContainer.h"
#include "model/AppLogger.h"
#include "model/OutputNamer.h"
#include "model/CancellationError.h"
#include "base/FileStamp.h"

#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <optional>

namespace {


// The book's units, in unit order, and the titles of its chapters.
struct Units
{
    QList<UnitRecord> records;
    QStringList chapterTitles;

    QList<AudioFileInfo> infos() const { return UnitRecord::infos(records); }
    QList<bool> cutFlags() const
    {
        QList<bool> result;
        for (const UnitRecord &record : records)
            result.append(record.unit.isCut());
        return result;
    }
};

// Removes the workspace on every way out of the build.
class WorkspaceGuard
{
public:
    explicit WorkspaceGuard(const TempWorkspace &workspace) : m_workspace(workspace) {}
    WorkspaceGuard(const WorkspaceGuard &) = delete;
    WorkspaceGuard &operator=(const WorkspaceGuard &) = delete;
    ~WorkspaceGuard() { m_workspace.remove(); }

private:
    const TempWorkspace &m_workspace;
};

QString modeName(ProcessingMode mode)
{
    switch (mode) {
    case ProcessingMode::passthrough: return QStringLiteral("passthrough");
    case ProcessingMode::transcode: return QStringLiteral("transcode");
    case ProcessingMode::hybrid: return QStringLiteral("hybrid");
    }
    return {};
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The case name, and its payload as label: "value" pairs.
QString describe(const BuildPlanner::Reason &reason)
{
    using Reason = BuildPlanner::Reason;
    switch (reason.kind()) {
    case Reason::Kind::notAAC: {
        const auto &value = std::get<Reason::NotAAC>(reason.value);
        return QStringLiteral("notAAC(fileName: %1, codec: %2)").arg(quoted(value.fileName), quoted(value.codec));
    }
    case Reason::Kind::unsupportedProfile: {
        const auto &value = std::get<Reason::UnsupportedProfile>(reason.value);
        return QStringLiteral("unsupportedProfile(fileName: %1, profile: %2)")
            .arg(quoted(value.fileName), quoted(value.profile));
    }
    case Reason::Kind::formatMismatch:
        return QStringLiteral("formatMismatch(fileName: %1)")
            .arg(quoted(std::get<Reason::FormatMismatch>(reason.value).fileName));
    case Reason::Kind::partialFile:
        return QStringLiteral("partialFile(fileName: %1)").arg(quoted(std::get<Reason::PartialFile>(reason.value).fileName));
    case Reason::Kind::hiddenAudio:
        return QStringLiteral("hiddenAudio(fileName: %1)").arg(quoted(std::get<Reason::HiddenAudio>(reason.value).fileName));
    case Reason::Kind::alwaysReencode:
        return QStringLiteral("alwaysReencode");
    }
    return {};
}

Units unitsOf(const Audiobook &audiobook)
{
    Units units;
    for (const BuildUnit &unit : BuildUnit::units(audiobook.chapters)) {
        const bool readsFromASeek = SourceContainer::readsFromASeek(SourceContainer::kindOf(unit.info.url));
        units.records.append({unit, audiobook.chapters[unit.chapters.begin].title,
                              BuildArguments::cut(unit, readsFromASeek), false});
    }
    for (const Chapter &chapter : audiobook.chapters)
        units.chapterTitles.append(chapter.title);
    return units;
}

qint64 fileSize(const QUrl &file)
{
    const QFileInfo info(file.toLocalFile());
    return info.exists() ? info.size() : 0;
}

// The stamp each source had when it was analysed; for an info that was not read from a file, the
// stamp its file has as the build starts.
QList<std::optional<FileStamp>> stampsOf(const QList<AudioFileInfo> &infos)
{
    QList<std::optional<FileStamp>> stamps;
    for (const AudioFileInfo &info : infos)
        stamps.append(info.stamp ? info.stamp : FileStamp::of(info.url));
    return stamps;
}

double sum(const QList<double> &values)
{
    double total = 0;
    for (const double value : values)
        total += value;
    return total;
}


// Concatenated, not filled in with arg(): a title may itself hold "%1".
void logStart(const BookMetadata &metadata, const EncodingSettings &settings, int chapterCount)
{
    AppLogger::shared().info(
        QStringLiteral("Build started: \"") + metadata.title + QStringLiteral("\", ") + QString::number(chapterCount)
        + QStringLiteral(" chapters, ") + QString::number(settings.sampleRate) + QStringLiteral(" Hz, ")
        + (settings.channels == EncodingSettings::Channels::mono ? QStringLiteral("mono") : QStringLiteral("stereo"))
        + QStringLiteral(", ") + QString::number(settings.bitrate) + QStringLiteral(" bps, chapters ")
        + (settings.enableChapters ? QStringLiteral("on") : QStringLiteral("off")));
}

void checkReady(const Audiobook &audiobook)
{
    if (audiobook.chapters.isEmpty())
        throw BuildError::nothingToBuild();
    for (const Chapter &chapter : audiobook.chapters) {
        if (!std::holds_alternative<Chapter::Analysis::Ready>(chapter.analysis.value))
            throw BuildError::chapterNotReady(chapter.title);
    }
}

BuildPlanner::Plan planOf(const Units &units, const EncodingSettings &settings)
{
    const BuildPlanner::Plan plan = BuildPlanner::plan(units.infos(), units.cutFlags(), settings);
    AppLogger::shared().info(QStringLiteral("Processing mode: ") + modeName(plan.mode)
                             + (plan.reason ? QStringLiteral(" (") + describe(*plan.reason) + u')' : QString()));
    return plan;
}

// The units with the plan's choice of which are copied.
Units planned(Units units, const BuildPlanner::Plan &plan)
{
    for (qsizetype i = 0; i < units.records.size(); ++i)
        units.records[i].copied = plan.copiesFile(i);
    return units;
}

// The planned units with the seconds their audio holds before its first presented sample.
Units measured(const FFmpegTools &tools, Units units, const BuildPlanner::Plan &plan, std::stop_token stop)
{
    units.records = BookAudio(tools).measureLeading(units.records, plan, stop);
    return units;
}

// A source that is cut short, replaced or rewritten after its review would give a book that is
// silently shorter or mixed: each tool run checks its source as it opens it and after it has read
// it, and every source must still be the file that was analysed once its audio is in.
void checkUnchanged(const Units &units, const QList<std::optional<FileStamp>> &before)
{
    QList<std::optional<FileStamp>> after;
    for (const AudioFileInfo &info : units.infos())
        after.append(FileStamp::of(info.url));
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (after[i] != before[i])
            throw AudioPipeline::unitFailed(QStringLiteral("Reading"), units.records[i].unit.info,
                                            units.records[i].title, AudioPipeline::fileChanged());
    }
}

// A length a container states, and how much less than it the file decodes to by design.
struct StatedLength
{
    double seconds = 0;
    double shortfall = 0;
};

// A file that states no length is held only to give this much audio: one long block of the
// transform codecs.
constexpr double leastSamples = 2048;

// The length a file's container states for the audio a unit reads of it, where it states one: its
// sample count where the container stores one (an MP3 gapless header, FLAC's stream info, an MPEG-4
// sample table less what its edit list skips) and the analysed length says no more, or the analysed
// length where the header holds it (SourceContainer::statesLength). ffprobe counts an MP3's encoder
// delay and padding in its length, and it guesses the length of a bare MP3 stream without a gapless
// header, a bare AAC stream, or a Matroska file without a duration from the bit rate of their first
// frames, which can be off by minutes either way (a quiet start makes it far too long): such a file
// states nothing, and what it decodes to is its true length.
std::optional<StatedLength> statedLength(const AudioFileInfo &info, const SourceContainer &container)
{
    const int rate = info.sampleRate > 0 ? info.sampleRate : EncodingSettings().sampleRate;
    const double shortfall = double(container.shortfallByDesign(info.codec, rate)) / rate;
    if (container.storedSamples && info.sampleRate > 0)
        return StatedLength{std::min(info.duration, double(*container.storedSamples) / info.sampleRate), shortfall};
    if (container.statesLength)
        return StatedLength{info.duration, shortfall};
    return std::nullopt;
}

// A whole file whose header tells that the file is shorter than it was written fails its chapter
// before any audio is made: an MP3 cut short would otherwise fail only after the whole book was
// encoded. What it still holds is taken in proportion to its bytes, so that a file that lacks less
// than its codec and container lose by design passes here as it would after the encoding.
void checkComplete(const Units &units)
{
    for (const UnitRecord &unit : units.records) {
        const AudioFileInfo &info = unit.info();
        // A file that is no longer the one analysed fails as changed where it is read.
        if (unit.unit.isCut() || (info.stamp && FileStamp::of(info.url) != info.stamp))
            continue;
        const SourceContainer container = SourceContainer::read(info.url, info.sampleRate);
        if (!container.statedBytes || container.bytes >= *container.statedBytes)
            continue;
        const std::optional<StatedLength> stated = statedLength(info, container);
        if (stated && stated->seconds * double(container.bytes) / double(*container.statedBytes) < stated->seconds - stated->shortfall)
            throw AudioPipeline::unitFailed(QStringLiteral("Reading"), info, unit.title,
                                            QStringLiteral("The file holds %1 of the %2 bytes its header states.")
                                                .arg(container.bytes)
                                                .arg(*container.statedBytes));
    }
}

// A unit whose audio fell short of the length its file states, by more than its codec and container
// lose by design, fails its own chapter: a file that is cut short, keeps its audio elsewhere or stops
// decoding early would otherwise give a chapter of little or nothing that every later check passes.
// A file that states no length fails only when it gave next to no audio.
void checkWhole(const QList<UnitRecord> &written)
{
    for (const UnitRecord &unit : written) {
        const AudioFileInfo &info = unit.info();
        // The stated length is never more than the analysed one: most units end the check here.
        if (unit.length >= info.duration)
            continue;
        const double least = leastSamples / (info.sampleRate > 0 ? info.sampleRate : EncodingSettings().sampleRate);
        const std::optional<StatedLength> stated = statedLength(info, SourceContainer::read(info.url, info.sampleRate));
        const double expected = stated ? stated->seconds : least;
        if ((stated && unit.length < stated->seconds - stated->shortfall) || unit.length < least)
            throw AudioPipeline::unitFailed(QStringLiteral("Reading"), info, unit.title,
                                            QStringLiteral("The file gave %1 s of audio of the %2 s it holds.")
                                                .arg(unit.length, 0, 'f', 3)
                                                .arg(expected, 0, 'f', 3));
    }
}

// The copy paths learn every unit's length from the frames their files store before any audio
// streams, so their audio goes straight into the book's mux prepared for those lengths; so does
// transcode in stretches, which learns the lengths before it encodes. One encoder learns them only as
// it encodes, and writes the audio file that the packager muxes after.
WrittenAudio writeAudio(const FFmpegTools &tools, const BookPackager &packager, const Units &units,
                        const BuildPlanner::Plan &plan, const EncodingSettings &settings,
                        const TempWorkspace &workspace, const AudioPipeline::Progress &progress, std::stop_token stop)
{
    const QUrl list = workspace.file(QStringLiteral("sources.ffconcat"));
    switch (plan.mode) {
    case ProcessingMode::passthrough: {
        const CopiedAudio copy(tools);
        const BookAudio::Sources sources = copy.sources(units.records, stop);
        return copy.write(sources, packager.prepare(sources.units), list, progress, stop);
    }
    case ProcessingMode::hybrid: {
        const BookAudio::Sources sources =
            HybridAudio(tools).sources(units.records, plan, settings, workspace, progress, stop);
        return CopiedAudio(tools).write(sources, packager.prepare(sources.units), list, progress, stop);
    }
    case ProcessingMode::transcode: {
        const StretchedTranscode::Into into = [&](const QList<UnitRecord> &lengths) {
            return packager.prepare(lengths, settings.sampleRate);
        };
        return TranscodedAudio(tools).write(units.records, settings, into, packager.audio(), progress, stop);
    }
    }
    return {};
}

// Sets the chapter track's language (when the book has chapter marks) and adds the extra item
// tags to the muxed book in place. Throws BuildError::packagingFailed.
void patch(const BookMetadata &metadata, bool hasChapters, const QUrl &book)
{
    if (hasChapters) {
        try {
            MP4ChapterLanguage::set(metadata.language, book);
        } catch (const std::exception &error) {
            throw BuildError::packagingFailed(QStringLiteral("Could not set the chapter language: ")
                                              + QString::fromUtf8(error.what()));
        }
    }
    try {
        MP4AtomWriter::add(MP4AtomWriter::items(metadata), book);
    } catch (const std::exception &error) {
        throw BuildError::packagingFailed(QStringLiteral("Could not write the series and narrator tags: ")
                                          + QString::fromUtf8(error.what()));
    }
}

OutputVerifier::Expectation expectationOf(const Audiobook &audiobook, const BookPackager::Marks &marks)
{
    const BookMetadata &metadata = audiobook.metadata;
    OutputVerifier::Expectation expectation;
    expectation.duration = sum(marks.durations);
    for (const FFMetadataWriter::ChapterMarker &marker : marks.markers)
        expectation.chapterStarts.append(double(marker.start) / 1000);
    expectation.title = FFMetadataWriter::tagValue(metadata.title);
    expectation.author = FFMetadataWriter::tagValue(metadata.author);
    expectation.hasCover = audiobook.cover.has_value();
    expectation.language = metadata.language;
    return expectation;
}

OutputVerifier::Report verify(const FFmpegTools &tools, const QUrl &book, const OutputVerifier::Expectation &expectation,
                              std::stop_token stop)
{
    const OutputVerifier::Report verification = OutputVerifier(tools).verify(book, expectation, stop);
    // A stop kills the verifier's tools, which then show as failed checks: the report says nothing
    // about the book then.
    throwIfCancelled(stop);
    AppLogger::shared().info(QStringLiteral("Verification ")
                             + (verification.passed() ? QStringLiteral("passed") : QStringLiteral("FAILED"))
                             + QStringLiteral(":\n") + verification.text());
    if (!verification.passed())
        throw BuildError::verificationFailed(verification.text());
    return verification;
}

// Saves the book and checks that all of it arrived. Gives the saved file and its size.
std::pair<QUrl, qint64> saveBook(const QUrl &book, const QUrl &destinationFolder, const BookMetadata &metadata)
{
    const qint64 builtSize = fileSize(book);
    const QUrl saved = BookSaver::save(book, destinationFolder, OutputNamer::baseName(metadata));
    const qint64 savedSize = fileSize(saved);
    if (savedSize != builtSize)
        throw BuildError::destinationNotWritable(
            saved.toLocalFile(), QStringLiteral("The saved file is %1 bytes instead of %2.").arg(savedSize).arg(builtSize));
    AppLogger::shared().info(QStringLiteral("Build finished: ") + saved.toLocalFile() + QStringLiteral(", ")
                             + QString::number(savedSize) + QStringLiteral(" bytes"));
    return {saved, savedSize};
}

BuildResult resultOf(const QUrl &saved, qint64 savedSize, const OutputVerifier::Expectation &expectation,
                     int chapterCount, const Units &units, const BuildPlanner::Plan &plan,
                     const EncodingSettings &settings, const OutputVerifier::Report &verification)
{
    double sourceDuration = 0;
    for (const AudioFileInfo &info : units.infos())
        sourceDuration += info.duration;
    const BuildResult result{saved,     expectation.duration, chapterCount, savedSize, plan.bitrate(units.infos(), settings),
                             plan.mode, verification,         sourceDuration};
    if (result.isShorterThanSources())
        AppLogger::shared().warning(QStringLiteral("The book is %1 s long, the files add up to %2 s")
                                        .arg(qint64(result.duration))
                                        .arg(qint64(result.sourceDuration)));
    return result;
}

} // namespace

M4BBuilder::M4BBuilder(const FFmpegTools &ffmpegTools, const QUrl &root)
    : tools(ffmpegTools)
    , workspaceRoot(root)
{
}

BuildResult M4BBuilder::build(const Audiobook &audiobook, const EncodingSettings &settings,
                              const QUrl &destinationFolder, const ProgressHandler &progress,
                              std::stop_token stop) const
{
    checkReady(audiobook);
    const int n = int(audiobook.chapters.size());
    const Units given = unitsOf(audiobook);
    logStart(audiobook.metadata, settings, n);
    const QList<std::optional<FileStamp>> stamps = stampsOf(given.infos());
    const TempWorkspace workspace = TempWorkspace::create(workspaceRoot, TempWorkspace::fallbackRoot());
    const WorkspaceGuard guard(workspace);
    const auto report = [&](BuildProgress::Stage stage, double fraction, int chapterIndex) {
        if (progress)
            progress(BuildProgress{stage, fraction, chapterIndex, n});
    };
    report(BuildProgress::Stage::preparing, 0, 0);

    const BuildPlanner::Plan plan = planOf(given, settings);
    const Units units = measured(tools, planned(given, plan), plan, stop);
    // Units are worked on at once, and a hybrid book copies its units after encoding some of them:
    // the chapter named only moves on.
    std::mutex reporting;
    int chapterReached = 0;
    const AudioPipeline::Progress encoding = [&](int i, double fraction) {
        const std::lock_guard inOrder(reporting);
        chapterReached = std::max(chapterReached, int(units.records[i].unit.chapters.begin));
        report(BuildProgress::Stage::encoding, ProgressBudget::audio * fraction, chapterReached);
    };
    checkComplete(units);
    const BookPackager packager(tools, audiobook, settings, units.chapterTitles, workspace);
    const WrittenAudio written = writeAudio(tools, packager, units, plan, settings, workspace, encoding, stop);
    throwIfCancelled(stop);
    checkUnchanged(units, stamps);
    checkWhole(written.units);

    report(BuildProgress::Stage::finalizing, ProgressBudget::finalizing, n - 1);
    const BookPackager::Marks marks = packager.finish(written.units, written.streamedInto, stop);
    const QUrl book = packager.book();
    patch(audiobook.metadata, settings.enableChapters && !marks.markers.isEmpty(), book);
    throwIfCancelled(stop);

    report(BuildProgress::Stage::verifying, ProgressBudget::verifying, n - 1);
    const OutputVerifier::Expectation expectation = expectationOf(audiobook, marks);
    const OutputVerifier::Report verification = verify(tools, book, expectation, stop);

    report(BuildProgress::Stage::saving, ProgressBudget::saving, n - 1);
    const auto [saved, savedSize] = saveBook(book, destinationFolder, audiobook.metadata);
    report(BuildProgress::Stage::saving, 1.0, n - 1);

    return resultOf(saved, savedSize, expectation, n, units, plan, settings, verification);
}

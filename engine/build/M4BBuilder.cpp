#include "M4BBuilder.h"

#include "build/BuildError.h"
#include "build/BuildUnit.h"
#include "build/FFMetadataWriter.h"
#include "build/MP4AtomWriter.h"
#include "build/MP4ChapterLanguage.h"
#include "build/OutputVerifier.h"
#include "model/AppLogger.h"
#include "model/OutputNamer.h"
#include "tools/CancellationError.h"
#include "tools/FFArgument.h"
#include "tools/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// What the build reads from its units, in unit order.
struct Inputs
{
    QList<BuildUnit> units;
    QList<AudioFileInfo> infos;
    QList<bool> cut;
    QList<QStringList> cuts;
    QStringList unitTitles;
    QStringList chapterTitles;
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
    case Reason::Kind::alwaysReencode:
        return QStringLiteral("alwaysReencode");
    }
    return {};
}

Inputs inputsOf(const Audiobook &audiobook, const std::function<QStringList(const BuildUnit &)> &cutArguments)
{
    Inputs inputs;
    inputs.units = BuildUnit::units(audiobook.chapters);
    for (const BuildUnit &unit : inputs.units) {
        inputs.infos.append(unit.info);
        inputs.cut.append(unit.isCut());
        inputs.cuts.append(cutArguments(unit));
        inputs.unitTitles.append(audiobook.chapters[unit.chapters.begin].title);
    }
    for (const Chapter &chapter : audiobook.chapters)
        inputs.chapterTitles.append(chapter.title);
    return inputs;
}

[[noreturn]] void throwFileError(int error, const QUrl &file)
{
    throw std::system_error(error, std::system_category(), file.toLocalFile().toStdString());
}

void writeAll(const QByteArray &path, const QByteArray &bytes, int flags)
{
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644));
    if (!fd.isValid())
        throw std::system_error(errno, std::system_category(), path.toStdString());
    if (const int error = fd.writeAll(bytes))
        throw std::system_error(error, std::system_category(), path.toStdString());
    if (::close(fd.release()) != 0)
        throw std::system_error(errno, std::system_category(), path.toStdString());
}

// Written under a temporary name and renamed, so the file is whole or absent.
void writeAtomically(const QUrl &file, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    const QByteArray temporary = path + ".tmp-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    try {
        writeAll(temporary, bytes, O_EXCL);
    } catch (const std::system_error &) {
        ::unlink(temporary.constData());
        throw;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throwFileError(error, file);
    }
}

qint64 fileSize(const QUrl &file)
{
    const QFileInfo info(file.toLocalFile());
    return info.exists() ? info.size() : 0;
}

// What tells a file that changed apart from the one that was there before.
struct FileStamp
{
    off_t size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const FileStamp &) const = default;
};

std::optional<FileStamp> stampOf(const QUrl &file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file.toLocalFile()).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{status.st_size, qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
}

QList<std::optional<FileStamp>> stampsOf(const QList<AudioFileInfo> &infos)
{
    QList<std::optional<FileStamp>> stamps;
    for (const AudioFileInfo &info : infos)
        stamps.append(stampOf(info.url));
    return stamps;
}

double sum(const QList<double> &values)
{
    double total = 0;
    for (const double value : values)
        total += value;
    return total;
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
    const int n = int(audiobook.chapters.size());
    if (n == 0)
        throw BuildError::nothingToBuild();
    for (const Chapter &chapter : audiobook.chapters) {
        if (!std::holds_alternative<Chapter::Analysis::Ready>(chapter.analysis.value))
            throw BuildError::chapterNotReady(chapter.title);
    }
    const Inputs inputs = inputsOf(audiobook, cutArguments);
    const BookMetadata &metadata = audiobook.metadata;
    AppLogger &log = AppLogger::shared();
    // Concatenated, not filled in with arg(): a title may itself hold "%1".
    log.info(QStringLiteral("Build started: \"") + metadata.title + QStringLiteral("\", ") + QString::number(n)
             + QStringLiteral(" chapters, ") + QString::number(settings.sampleRate) + QStringLiteral(" Hz, ")
             + (settings.channels == EncodingSettings::Channels::mono ? QStringLiteral("mono") : QStringLiteral("stereo"))
             + QStringLiteral(", ") + QString::number(settings.bitrate) + QStringLiteral(" bps, chapters ")
             + (settings.enableChapters ? QStringLiteral("on") : QStringLiteral("off")));

    // A source that is cut short or rewritten while it is read would give a book that is silently
    // shorter or mixed, so every source must be the same file after its reading as before.
    const QList<std::optional<FileStamp>> stamps = stampsOf(inputs.infos);
    const TempWorkspace workspace = TempWorkspace::create(workspaceRoot);
    const WorkspaceGuard guard(workspace);
    const auto report = [&](BuildProgress::Stage stage, double fraction, int chapterIndex) {
        if (progress)
            progress(BuildProgress{stage, fraction, chapterIndex, n});
    };
    report(BuildProgress::Stage::preparing, 0, 0);

    const BuildPlanner::Plan plan = BuildPlanner::plan(inputs.infos, inputs.cut, settings);
    log.info(QStringLiteral("Processing mode: ") + modeName(plan.mode)
             + (plan.reason ? QStringLiteral(" (") + describe(*plan.reason) + u')' : QString()));

    const QList<double> leading = leadingSeconds(inputs.units, plan, inputs.unitTitles, stop);
    const UnitProgress unitProgress = [&](int i, double fraction) {
        report(BuildProgress::Stage::encoding, 0.95 * fraction, int(inputs.units[i].chapters.begin));
    };
    // Everything the mux reads besides the audio, made once the units' exact lengths are known.
    const QUrl book = workspace.file(QStringLiteral("book.m4b"));
    QList<double> durations;
    QList<FFMetadataWriter::ChapterMarker> markers;
    const auto placeMarks = [&](const QList<double> &lengths) {
        durations.clear();
        for (qsizetype i = 0; i < std::min(inputs.units.size(), lengths.size()); ++i)
            durations.append(inputs.units[i].chapterDurations(lengths[i], leading.value(i)));
        markers = settings.enableChapters ? FFMetadataWriter::markers(inputs.chapterTitles, durations)
                                          : QList<FFMetadataWriter::ChapterMarker>();
    };
    const auto muxArguments = [&](const QList<double> &lengths, const QStringList &audioInput) {
        placeMarks(lengths);
        const QUrl metadataFile = workspace.file(QStringLiteral("metadata.txt"));
        writeAtomically(metadataFile, FFMetadataWriter::document(metadata, markers).toUtf8());
        std::optional<QUrl> coverFile;
        if (audiobook.cover) {
            coverFile = workspace.file(QStringLiteral("cover.jpg"));
            writeAll(QFile::encodeName(coverFile->toLocalFile()), audiobook.cover->imageData, O_TRUNC);
        }
        return packageArguments(audioInput, metadataFile, coverFile, metadata.language, settings.enableChapters,
                                FFMetadataWriter::muxArguments(metadata, markers), book);
    };
    // The copy paths know every unit's length before they start, so their audio goes straight into
    // the book; transcode learns the lengths only as it encodes, and its audio file is muxed after.
    std::optional<QList<double>> streamedLengths;
    const BookWriter bookWriter = [&](const QList<double> &lengths) {
        streamedLengths = lengths;
        return muxArguments(lengths, adtsInputArguments());
    };
    const QUrl audio = workspace.file(QStringLiteral("audio.m4a"));
    QList<double> lengths;
    switch (plan.mode) {
    case ProcessingMode::passthrough:
        lengths = passthrough(inputs.infos, inputs.unitTitles, bookWriter, unitProgress, stop);
        break;
    case ProcessingMode::transcode:
        lengths = transcode(inputs.infos, inputs.unitTitles, inputs.cuts, settings, audio, unitProgress, stop);
        break;
    case ProcessingMode::hybrid:
        lengths = hybrid(inputs.infos, inputs.unitTitles, inputs.cuts, plan, settings, workspace, bookWriter,
                         unitProgress, stop);
        break;
    }
    throwIfCancelled(stop);
    const QList<std::optional<FileStamp>> stampsAfter = stampsOf(inputs.infos);
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        if (stampsAfter[i] != stamps[i])
            throw unitFailed(QStringLiteral("Reading"), inputs.infos[i], inputs.unitTitles[i],
                             QStringLiteral("The file changed while it was read."));
    }

    report(BuildProgress::Stage::finalizing, 0.96, n - 1);
    if (streamedLengths && *streamedLengths != lengths) {
        // A file's stored frame count included frames its edit list trims. The audio is right; its
        // chapter marks are not, so a book that has marks is muxed once more from its own audio.
        if (settings.enableChapters) {
            log.info(QStringLiteral("The copied frames differ from the stored counts; muxing again with the exact marks"));
            const QByteArray from = QFile::encodeName(book.toLocalFile());
            if (::rename(from.constData(), QFile::encodeName(audio.toLocalFile()).constData()) != 0)
                throwFileError(errno, book);
            streamedLengths.reset();
        } else {
            placeMarks(lengths);
        }
    }
    if (!streamedLengths)
        package(muxArguments(lengths, {QStringLiteral("-i"), FFArgument::path(audio)}), stop);
    patch(metadata, settings.enableChapters && !markers.isEmpty(), book);
    throwIfCancelled(stop);

    report(BuildProgress::Stage::verifying, 0.97, n - 1);
    OutputVerifier::Expectation expectation;
    expectation.duration = sum(durations);
    for (const FFMetadataWriter::ChapterMarker &marker : markers)
        expectation.chapterStarts.append(double(marker.start) / 1000);
    expectation.title = FFMetadataWriter::tagValue(metadata.title);
    expectation.author = FFMetadataWriter::tagValue(metadata.author);
    expectation.hasCover = audiobook.cover.has_value();
    expectation.language = metadata.language;
    const OutputVerifier::Report verification = OutputVerifier(tools).verify(book, expectation, stop);
    log.info(QStringLiteral("Verification ") + (verification.passed() ? QStringLiteral("passed") : QStringLiteral("FAILED"))
             + QStringLiteral(":\n") + verification.text());
    throwIfCancelled(stop);
    if (!verification.passed())
        throw BuildError::verificationFailed(verification.text());

    report(BuildProgress::Stage::saving, 0.99, n - 1);
    const qint64 builtSize = fileSize(book);
    const QUrl saved = save(book, destinationFolder, OutputNamer::baseName(metadata));
    const qint64 savedSize = fileSize(saved);
    if (savedSize != builtSize)
        throw BuildError::destinationNotWritable(
            saved.toLocalFile(), QStringLiteral("The saved file is %1 bytes instead of %2.").arg(savedSize).arg(builtSize));
    report(BuildProgress::Stage::saving, 1.0, n - 1);
    log.info(QStringLiteral("Build finished: ") + saved.toLocalFile() + QStringLiteral(", ") + QString::number(savedSize)
             + QStringLiteral(" bytes"));

    double sourceDuration = 0;
    for (const AudioFileInfo &info : inputs.infos)
        sourceDuration += info.duration;
    const BuildResult result{saved,     expectation.duration, n,           savedSize, bitrate(plan, inputs.infos, settings),
                             plan.mode, verification,         sourceDuration};
    if (result.isShorterThanSources())
        log.warning(QStringLiteral("The book is %1 s long, the files add up to %2 s")
                        .arg(qint64(result.duration))
                        .arg(qint64(result.sourceDuration)));
    return result;
}

BuildError M4BBuilder::unitFailed(const QString &what, const AudioFileInfo &info, const QString &title,
                                  const QString &details)
{
    AppLogger::shared().error(what + QStringLiteral(" failed for ") + info.url.toLocalFile() + QStringLiteral(": ") + details);
    return BuildError::decodingFailed(title, info.filename, details);
}

void M4BBuilder::patch(const BookMetadata &metadata, bool hasChapters, const QUrl &book)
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

QStringList M4BBuilder::cutArguments(const BuildUnit &unit)
{
    if (!unit.start)
        return {};
    QStringList arguments = {QStringLiteral("-ss"), secondsArgument(*unit.start)};
    if (!unit.readsToEnd)
        arguments << QStringLiteral("-t") << secondsArgument(unit.info.duration);
    return arguments;
}

QString M4BBuilder::secondsArgument(double seconds)
{
    // ffmpeg reads no exponent form ("5e-05"), so the value is written in fixed notation.
    char buffer[512];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(seconds, 'f', 6);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

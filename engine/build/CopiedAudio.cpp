#include "CopiedAudio.h"

#include "build/BuildArguments.h"
#include "build/OnwardProgress.h"
#include "build/ToolRun.h"
#include "base/SourceFile.h"
#include "model/AppLogger.h"
#include "mp4/MP4TrackReader.h"
#include "model/CancellationError.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

// Descriptors left for everything else the application holds open while a joined copy holds every
// file it copies.
constexpr rlim_t descriptorsKept = 256;

// Whether `count` files may be held open at once beside what the application keeps open.
bool fitsOpen(qsizetype count)
{
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0
        && (limit.rlim_cur == RLIM_INFINITY || rlim_t(count) + descriptorsKept <= limit.rlim_cur);
}

} // namespace

CopiedAudio::CopiedAudio(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

BookAudio::Sources CopiedAudio::sources(const QList<UnitRecord> &units, std::stop_token stop) const
{
    // The concat reader gives each file's streams to the book by their numbers, as the first file
    // numbers them.
    const auto sameStreams = [&](const UnitRecord &unit) { return unit.info().streams == units.first().info().streams; };
    bool mayJoin = std::all_of(units.begin(), units.end(), sameStreams);
    if (!mayJoin)
        AppLogger::shared().info(QStringLiteral("The files hold different streams; copying the files one by one"));
    // It places each file's first presented sample where the one before ends, and the frames its
    // edit list skips before it: files that skip as many samples follow each other frame on frame.
    const auto editStart = [](const UnitRecord &unit) {
        const std::optional<AudioFileInfo::EditedAudio> &edit = unit.info().edit;
        return edit ? (edit->single ? edit->start : -1) : 0;
    };
    const auto sameStart = [&](const UnitRecord &unit) { return editStart(unit) == editStart(units.first()); };
    if (mayJoin && !std::all_of(units.begin(), units.end(), sameStart)) {
        AppLogger::shared().info(QStringLiteral("The files' edit lists start at different samples; copying the files one by one"));
        mayJoin = false;
    }
    // The run reads every file through a descriptor of its own.
    if (mayJoin && !fitsOpen(units.size())) {
        AppLogger::shared().info(QStringLiteral("Too many files to hold open at once; copying the files one by one"));
        mayJoin = false;
    }
    QList<QUrl> files;
    for (const UnitRecord &unit : units)
        files.append(unit.info().url);
    return BookAudio(tools).counted(units, files, 0, mayJoin, stop);
}

WrittenAudio CopiedAudio::write(const BookAudio::Sources &sources, const BookPackager::Mux &mux, const QUrl &list,
                                const Progress &progress, std::stop_token stop) const
{
    // A failed joined copy may have reported progress; the fraction never goes back.
    OnwardProgress reported(progress);
    const Progress onward = sources.joinable ? reported.handler() : progress;
    const Progress copying = [&](int i, double fraction) {
        if (onward)
            onward(i, sources.progress.at(fraction));
    };
    if (sources.joinable) {
        if (std::optional<QList<UnitRecord>> joined = joinedCopy(sources, mux, list, copying, stop))
            return WrittenAudio{*joined, mux};
    }
    throwIfCancelled(stop);

    const AudioPipeline::ReaderArguments reader = [&](int i) {
        if (sources.units[i].copied)
            return BuildArguments::copyReader(sources.files[i]);
        return BuildArguments::adtsFileReader(sources.files[i]);
    };
    const QList<AudioPipeline::Delivery> deliveries =
        AudioPipeline(tools).stream(sources.units, mux.arguments(BuildArguments::adtsInput()), reader,
                                    AudioPipeline::RawFormat::adts, copying, stop);
    // The frames that really went through, which differ from a stored count where an edit list
    // trims whole frames.
    WrittenAudio written{{}, mux};
    for (qsizetype i = 0; i < deliveries.size(); ++i)
        written.units.append(BookAudio::withFrames(sources.units[i], deliveries[i].aacFrames, sources.sampleRate));
    return written;
}

std::optional<QList<UnitRecord>> CopiedAudio::joinedCopy(const BookAudio::Sources &sources, const BookPackager::Mux &mux,
                                                         const QUrl &list, const Progress &progress,
                                                         std::stop_token stop) const
{
    const QList<UnitRecord> &units = sources.units;
    // The reader places each file at the sum of the lengths before it, which it keeps in whole
    // microseconds: each length is the step between rounded exact ends, so no rounding adds up.
    QList<qint64> microseconds;
    QList<double> ends;
    double end = 0;
    qint64 placed = 0;
    qint64 frames = 0;
    for (const UnitRecord &unit : units) {
        end += unit.length;
        ends.append(end);
        const qint64 next = std::llround(end * 1e6);
        microseconds.append(next - placed);
        placed = next;
        frames += unit.deliveredFrames;
    }
    // The run reads every file through a descriptor of its own, each checked as every source is.
    std::vector<SourceFile> opened;
    opened.reserve(size_t(sources.files.size()));
    try {
        for (qsizetype i = 0; i < sources.files.size(); ++i)
            opened.push_back(SourceFile::open(sources.files[i], units[i].info().stamp));
    } catch (const SourceFile::Refused &refused) {
        AppLogger::shared().info(QStringLiteral("A file could not be opened for the joined copy (") + refused.description()
                                 + QStringLiteral("); copying the files one by one"));
        return std::nullopt;
    }
    const QByteArray text = BuildArguments::concatList(microseconds);
    QFile listFile(list.toLocalFile());
    if (!listFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) || listFile.write(text) != text.size()
        || !listFile.flush())
        return std::nullopt;
    listFile.close();

    const auto onProgress = [&](const FFmpegProgress &report) {
        if (!progress || !report.outTime || ends.isEmpty())
            return;
        const double at = std::clamp(*report.outTime, 0.0, end);
        const auto index = std::min(qsizetype(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin()), ends.size() - 1);
        progress(int(index), end > 0 ? at / end : 0);
    };
    const auto fallBack = [&](const QString &why) {
        AppLogger::shared().info(why + QStringLiteral("; copying the files one by one"));
        QFile::remove(mux.book.toLocalFile());
        return std::nullopt;
    };
    // A failed run is no failure of the build: the pipeline copies the files instead.
    struct JoinFailed
    {
        QString details;
    };
    const std::shared_ptr<FFmpegProcess> joining = tools.ffmpeg(mux.arguments(BuildArguments::concatInput(list)));
    for (const SourceFile &source : opened)
        joining->readFrom(source);
    try {
        ToolRun::run(*joining, StandardOutput::discard(), onProgress, stop,
                     [](const QString &details) { return JoinFailed{details}; });
    } catch (const JoinFailed &failure) {
        return fallBack(QStringLiteral("The joined copy failed: ") + failure.details);
    }

    // Frames an edit list drops, or a file whose streams do not line up with the first one's, leave
    // the book with fewer samples or with gaps between them; then its marks would not fit.
    std::optional<MP4TrackReader::SoundTiming> timing;
    try {
        timing = MP4TrackReader::readSoundTiming(mux.book, MP4TrackReader::largestMoovRead);
    } catch (const std::exception &) {
        // Checked below.
    }
    bool whole = timing && timing->timeScale == quint32(units.first().info().sampleRate);
    qint64 written = 0;
    for (qsizetype k = 0; whole && k < timing->runs.size(); ++k) {
        const MP4TrackReader::SampleRun &run = timing->runs[k];
        // Only the book's last frame may be shorter: the end of its file's edit list.
        whole = run.delta == 1024 || (k == timing->runs.size() - 1 && run.count == 1 && run.delta > 0 && run.delta < 1024);
        written += run.count;
    }
    if (!whole || written != frames)
        return fallBack(QStringLiteral("The joined copy does not hold the stored frames"));
    // The book's last frame lasts as long as its file's sample table has it, up to where a player
    // stops; the unit that ends the book ends there.
    QList<UnitRecord> held = units;
    if (const MP4TrackReader::SampleRun &last = timing->runs.last(); last.delta < 1024 && !held.isEmpty()) {
        UnitRecord &ending = held.last();
        ending.length = double(ending.deliveredFrames * 1024 - (1024 - last.delta)) / ending.info().sampleRate;
    }
    return held;
}

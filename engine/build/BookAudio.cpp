#include "BookAudio.h"

#include "build/AdtsFrameCounter.h"
#include "build/BuildArguments.h"
#include "model/BuildError.h"
#include "tools/ConcurrentLoop.h"
#include "mp4/MP4TrackReader.h"
#include "build/StretchedTranscode.h"
#include "build/ToolRun.h"
#include "model/TextRules.h"
#include "tools/AudioAnalyzer.h"
#include "tools/AudioProbe.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "base/FileDescriptor.h"
#include "base/SourceFile.h"
#include "model/AppLogger.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <optional>
#include <sys/resource.h>
#include <system_error>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

// Files are read in blocks of this size while their frames are counted.
constexpr int readSize = 1 << 20;

// ffmpeg's AAC encoder starts every stream with one frame of priming samples.
constexpr int aacEncoderDelay = 1024;


// The AAC frames of a file that is ADTS from its first byte to its last, read only when it is the
// file of `stamp` (when there is one).
std::optional<qint64> adtsFrameCount(const QUrl &file, const std::optional<FileStamp> &stamp)
{
    AdtsFrameCounter counter;
    try {
        const SourceFile source = SourceFile::open(file, stamp);
        source.descriptor().readRest(size_t(readSize), [&](QByteArrayView bytes) {
            counter.consume(bytes);
            return counter.isValid();
        });
        if (source.changed())
            return std::nullopt;
    } catch (const SourceFile::Refused &) {
        return std::nullopt;
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    return counter.isComplete() && counter.frames() > 0 ? std::optional<qint64>(counter.frames()) : std::nullopt;
}

// The AAC frames of an MPEG-4 file's sound track, read without running a tool; nothing for any
// other file, or one whose "moov" atom is too large to read, whose frames ffprobe counts.
std::optional<qint64> soundTrackFrames(const QUrl &file)
{
    try {
        const std::optional<qint64> count = MP4TrackReader::readSoundSampleCount(file, MP4TrackReader::largestMoovRead);
        if (count && *count > 0)
            return count;
    } catch (const std::exception &) {
        // Not an MPEG-4 file, or not one that can be read here.
    }
    return std::nullopt;
}

// The stored frames of a file that its demuxer delivers: none past the frame in which its edit list
// ends the audio.
std::optional<qint64> framesUpToTheEdit(std::optional<qint64> stored, const AudioFileInfo &info)
{
    const std::optional<qint64> end = info.edit && info.edit->single ? info.edit->end : std::nullopt;
    if (!stored || !end || *end <= 0)
        return stored;
    return std::min(*stored, (*end + 1023) / 1024);
}

// The samples a joined copy holds of the file that ends the book, of whose stored frames the demuxer
// delivers `frames`: the last of them lasts as long as the file's sample table has it, up to where
// its edit list has a player stop, and each before it one whole frame. Nothing when that last frame
// is whole, or the file's table does not say.
std::optional<qint64> endingSamples(const QUrl &file, qint64 frames, const AudioFileInfo &info)
{
    std::optional<MP4TrackReader::SoundTiming> timing;
    try {
        timing = MP4TrackReader::readSoundTiming(file, MP4TrackReader::largestMoovRead);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!timing || frames <= 0 || info.sampleRate <= 0 || timing->timeScale != quint32(info.sampleRate))
        return std::nullopt;
    std::optional<qint64> last;
    qint64 listed = 0;
    for (const MP4TrackReader::SampleRun &run : timing->runs) {
        listed += run.count;
        if (listed >= frames) {
            last = run.delta;
            break;
        }
    }
    const qint64 before = (frames - 1) * 1024;
    if (last && info.edit && info.edit->single && info.edit->end)
        last = std::min(*last, *info.edit->end - before);
    if (!last || *last <= 0 || *last >= 1024)
        return std::nullopt;
    return before + *last;
}

int channelCount(EncodingSettings::Channels channels)
{
    return channels == EncodingSettings::Channels::mono ? 1 : 2;
}

// The unit with these AAC frames and the length they make at `sampleRate`, or at the unit's own
// rate when that is 0.
UnitRecord withFrames(UnitRecord unit, qint64 frames, int sampleRate)
{
    unit.deliveredFrames = frames;
    unit.length = BookAudio::lengthOfFrames(frames, sampleRate > 0 ? sampleRate : unit.info().sampleRate);
    return unit;
}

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

// Passes progress on with a fraction that never goes back, for a path that may start over another way.
class OnwardProgress
{
public:
    explicit OnwardProgress(const BookAudio::Progress &progress) : m_progress(progress) {}

    BookAudio::Progress handler()
    {
        return [this](int index, double fraction) {
            const std::lock_guard guard(m_lock);
            m_reported = std::max(m_reported, fraction);
            if (m_progress)
                m_progress(index, m_reported);
        };
    }

private:
    const BookAudio::Progress &m_progress;
    std::mutex m_lock;
    double m_reported = 0;
};

} // namespace

// Each re-encoding is one single-threaded encoder, so as many run at once as there are cores; the
// bound keeps a large machine from starting a crowd of tools.
constexpr int mostEncodersAtOnce = 16;

// Sums the progress of the re-encodings that run at once into one fraction that never goes down,
// reported for the first unit whose re-encoding has not finished, so the unit named only moves on.
class EncodingProgress
{
public:
    EncodingProgress(const QList<int> &units, double denominator, const std::function<void(int, double)> &progress)
        : m_units(units)
        , m_denominator(denominator)
        , m_progress(progress)
        , m_seconds(size_t(units.size()), 0.0)
        , m_finished(size_t(units.size()), false)
    {
    }

    void report(int k, double seconds)
    {
        const std::lock_guard guard(m_lock);
        m_seconds[size_t(k)] = std::max(m_seconds[size_t(k)], seconds);
        send();
    }

    void finished(int k, double duration)
    {
        const std::lock_guard guard(m_lock);
        m_finished[size_t(k)] = true;
        m_seconds[size_t(k)] = duration;
    }

private:
    void send()
    {
        const double done = std::accumulate(m_seconds.begin(), m_seconds.end(), 0.0);
        const auto first = std::find(m_finished.begin(), m_finished.end(), false);
        const qsizetype at = std::min(qsizetype(first - m_finished.begin()), m_units.size() - 1);
        if (m_progress)
            m_progress(m_units[at], done / m_denominator);
    }

    const QList<int> &m_units;
    const double m_denominator;
    const std::function<void(int, double)> &m_progress;
    std::mutex m_lock;
    std::vector<double> m_seconds;
    std::vector<bool> m_finished;
};

int encoderWidth()
{
    return std::clamp(QThread::idealThreadCount(), 1, mostEncodersAtOnce);
}


QByteArray BookAudio::probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                                 const QString &what, std::stop_token stop) const
{
    const std::optional<SourceFile> source = AudioPipeline::sourceFor(what, arguments, info, title);
    return ToolRun::run(*tools.ffprobe(arguments, source), StandardOutput::capture(), {}, stop, [&](const QString &details) {
               return AudioPipeline::unitFailed(what, info, title, details);
           }).standardOutput;
}

QList<qint64> BookAudio::frameCounts(const QList<QUrl> &files, const QList<UnitRecord> &units,
                                      std::stop_token stop) const
{
    std::vector<qint64> counts(size_t(files.size()), 0);
    ConcurrentLoop::run(int(files.size()), AudioAnalyzer::defaultMaxConcurrent, stop, [&](int i, std::stop_token token) {
        const AudioFileInfo &info = units[i].info();
        const QByteArray output = probeUnit(BuildArguments::frameCount(files[i]), info, units[i].title,
                                            QStringLiteral("Counting the frames"), token);
        const std::optional<qint64> count = TextRules::decimalInteger(output.trimmed());
        if (!count || *count <= 0)
            throw BuildError::decodingFailed(units[i].title, info.filename, AudioPipeline::framesUnreadable());
        counts[size_t(i)] = *count;
    });
    return QList<qint64>(counts.begin(), counts.end());
}

QList<UnitRecord> BookAudio::measureLeading(QList<UnitRecord> units, const BuildPlanner::Plan &plan,
                                            std::stop_token stop) const
{
    // The workers fill in one element each; the units take them after.
    std::vector<double> leading(size_t(units.size()), 0.0);
    const QList<UnitRecord> &given = units;
    QList<int> probed;
    for (int i = 0; plan.mode != ProcessingMode::transcode && i < given.size(); ++i) {
        if (given[i].unit.chapterLengths.size() < 2)
            continue;
        if (given[i].copied)
            probed.append(i);
        else if (plan.target && plan.target->sampleRate > 0)
            leading[size_t(i)] = double(aacEncoderDelay) / plan.target->sampleRate;
    }
    ConcurrentLoop::run(int(probed.size()), AudioAnalyzer::defaultMaxConcurrent, stop, [&](int k, std::stop_token token) {
        const UnitRecord &unit = given[probed[k]];
        const QByteArray output = probeUnit(BuildArguments::firstPacketTime(unit.info().url), unit.info(), unit.title,
                                            QStringLiteral("Reading the start"), token);
        // "-0.023220" and, when the packet carries side data, a comma and nothing more.
        const QByteArray first = output.trimmed().split('\n').value(0).split(',').value(0);
        const std::optional<double> start = AudioProbe::decimal(QString::fromLatin1(first));
        if (!start || !std::isfinite(*start))
            throw AudioPipeline::unitFailed(QStringLiteral("Reading the start"), unit.info(), unit.title,
                                            QStringLiteral("The time of the first audio packet could not be read."));
        leading[size_t(probed[k])] = std::max(0.0, -*start);
    });
    for (qsizetype i = 0; i < units.size(); ++i)
        units[i].leading = leading[size_t(i)];
    return units;
}

BookAudio::Sources BookAudio::counted(const QList<UnitRecord> &units, const QList<QUrl> &files, int sampleRate,
                                      bool mayJoin, std::stop_token stop) const
{
    // The counts the files store are read first; ffprobe counts only the files that store none.
    QList<qint64> counts;
    QList<qsizetype> uncounted;
    bool joinable = mayJoin && !files.isEmpty();
    for (qsizetype i = 0; i < files.size(); ++i) {
        std::optional<qint64> stored = soundTrackFrames(files[i]);
        if (files[i] == units[i].info().url)
            stored = framesUpToTheEdit(stored, units[i].info());
        joinable = joinable && stored && units[i].cut.isEmpty() && units[i].info().sampleRate > 0;
        if (!stored)
            stored = adtsFrameCount(files[i], files[i] == units[i].info().url ? units[i].info().stamp : std::nullopt);
        counts.append(stored.value_or(0));
        if (!stored)
            uncounted.append(i);
    }
    if (!uncounted.isEmpty()) {
        QList<QUrl> someFiles;
        QList<UnitRecord> someUnits;
        for (const qsizetype i : uncounted) {
            someFiles.append(files[i]);
            someUnits.append(units[i]);
        }
        const QList<qint64> counted = frameCounts(someFiles, someUnits, stop);
        for (qsizetype k = 0; k < uncounted.size(); ++k)
            counts[uncounted[k]] = counted[k];
    }
    throwIfCancelled(stop);

    Sources sources;
    for (qsizetype i = 0; i < units.size(); ++i)
        sources.units.append(withFrames(units[i], counts[i], sampleRate));
    // The book a joined copy writes ends where its last file's last frame does; the mux's marks are
    // placed for that end.
    if (joinable) {
        UnitRecord &ending = sources.units.last();
        if (const std::optional<qint64> held = endingSamples(files.last(), ending.deliveredFrames, ending.info()))
            ending.length = double(*held) / ending.info().sampleRate;
    }
    sources.files = files;
    sources.sampleRate = sampleRate;
    sources.joinable = joinable;
    return sources;
}

BookAudio::Sources BookAudio::passthroughSources(const QList<UnitRecord> &units, std::stop_token stop) const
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
    return counted(units, files, 0, mayJoin, stop);
}

BookAudio::Written BookAudio::copy(const Sources &sources, const BookPackager::Mux &mux, const QUrl &list,
                                    const Progress &progress, std::stop_token stop) const
{
    // A failed joined copy may have reported progress; the fraction never goes back.
    OnwardProgress reported(progress);
    const Progress onward = sources.joinable ? reported.handler() : progress;
    const Progress copying = [&](int i, double fraction) {
        if (onward)
            onward(i, (sources.progressBefore + fraction * sources.progressWeight) / sources.progressDenominator);
    };
    if (sources.joinable) {
        if (std::optional<QList<UnitRecord>> joined = joinedCopy(sources, mux, list, copying, stop))
            return Written{*joined, mux};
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
    Written written{{}, mux};
    for (qsizetype i = 0; i < deliveries.size(); ++i)
        written.units.append(withFrames(sources.units[i], deliveries[i].aacFrames, sources.sampleRate));
    return written;
}

std::optional<QList<UnitRecord>> BookAudio::joinedCopy(const Sources &sources, const BookPackager::Mux &mux,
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

BookAudio::Written BookAudio::transcode(const QList<UnitRecord> &units, const EncodingSettings &settings,
                                         const StretchedTranscode::Into &into, const QUrl &output,
                                         const Progress &progress, std::stop_token stop) const
{
    const int channels = channelCount(settings.channels);
    const StretchedTranscode::Reader seekingReader = [&](int i, qint64 from) {
        const QStringList start = from > 0 ? BuildArguments::seek(from, settings.sampleRate) : units[i].cut;
        return BuildArguments::pcmReader(start + BuildArguments::playedEnd(units[i].unit), units[i].info().url,
                                         settings.sampleRate, channels);
    };
    const AudioPipeline::ReaderArguments reader = [&](int i) { return seekingReader(i, 0); };
    // Stretches that cannot be joined leave the work to one encoder; the fraction never goes back.
    OnwardProgress reported(progress);
    const Progress onward = reported.handler();
    // A book long enough for stretches is encoded on every core; one that cannot be joined, or a
    // short one, goes through one encoder.
    double seconds = 0;
    for (const UnitRecord &unit : units)
        seconds += unit.info().duration;
    if (const int stretches = StretchedTranscode::stretchCount(seconds, encoderWidth()); stretches > 1) {
        try {
            const BookPackager::Mux mux = StretchedTranscode(tools).encode(
                units, StretchedTranscode::sources(units, settings.sampleRate), seekingReader, settings.sampleRate,
                channels, settings, stretches, into, onward, stop);
            return Written{mux.units, mux};
        } catch (const StretchedTranscode::Unjoinable &why) {
            AppLogger::shared().info(QStringLiteral("Encoding in stretches failed: ") + QString::fromUtf8(why.what())
                                     + QStringLiteral("; encoding with one encoder"));
        }
    }
    const QStringList writer = BuildArguments::pcmWriter(settings.sampleRate, channels, settings, output);
    const QList<AudioPipeline::Delivery> deliveries = AudioPipeline(tools).stream(
        units, writer, reader, AudioPipeline::RawFormat::pcm, onward, stop);

    // The units' samples go into one encoder as one stream: their frames are not their own.
    Written written{units, std::nullopt};
    for (qsizetype i = 0; i < deliveries.size(); ++i)
        written.units[i].length = double(deliveries[i].bytes / (4 * channels)) / settings.sampleRate;
    return written;
}

BookAudio::BookAudio(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

double BookAudio::lengthOfFrames(qint64 frames, int sampleRate)
{
    return sampleRate > 0 ? double(frames * 1024) / sampleRate : 0;
}

BookAudio::Sources BookAudio::hybridSources(const QList<UnitRecord> &units, const BuildPlanner::Plan &plan,
                                            const EncodingSettings &settings, const TempWorkspace &workspace,
                                            const Progress &progress, std::stop_token stop) const
{
    if (!plan.target)
        throw BuildError::encodingFailed(QStringLiteral("The plan has no target format."));
    const EncodingSettings target = plan.encodingSettings(settings);

    QList<int> reencoded;
    double reSum = 0;
    double total = 0;
    for (int i = 0; i < units.size(); ++i) {
        total += units[i].info().duration;
        if (!units[i].copied) {
            reencoded.append(i);
            reSum += units[i].info().duration;
        }
    }
    const double copyWeight = std::max(0.001, total) * 0.05;
    const double denominator = std::max(0.001, reSum + copyWeight);

    // Segments are independent of each other, so they are encoded at once; each goes to its own
    // file, which makes the result the same as one after another.
    std::vector<QUrl> files;
    for (const UnitRecord &unit : units)
        files.push_back(unit.info().url);
    EncodingProgress encoding(reencoded, denominator, progress);
    ConcurrentLoop::run(int(reencoded.size()), encoderWidth(), stop, [&](int k, std::stop_token token) {
        const int t = reencoded[k];
        const AudioFileInfo &info = units[t].info();
        const QUrl segment = workspace.file(QStringLiteral("chapter-%1.aac").arg(t));
        const QStringList span = units[t].cut + BuildArguments::playedEnd(units[t].unit);
        const QStringList arguments = BuildArguments::segmentEncoder(span, info.url, plan.target->sampleRate,
                                                                     plan.target->channels, target, segment);
        const std::optional<SourceFile> source =
            AudioPipeline::sourceFor(QStringLiteral("Re-encoding"), arguments, info, units[t].title);
        const auto onProgress = [&](const FFmpegProgress &report) {
            encoding.report(k, std::min(info.duration, std::max(0.0, report.outTime.value_or(0.0))));
        };
        ToolRun::run(*tools.ffmpeg(arguments, source), StandardOutput::discard(), onProgress, token, [&](const QString &details) {
            return AudioPipeline::unitFailed(QStringLiteral("Re-encoding"), info, units[t].title, details);
        });
        encoding.finished(k, info.duration);
        files[size_t(t)] = segment;
    });
    throwIfCancelled(stop);

    Sources sources = counted(units, QList<QUrl>(files.begin(), files.end()), plan.target->sampleRate, false, stop);
    sources.progressBefore = reSum;
    sources.progressWeight = copyWeight;
    sources.progressDenominator = denominator;
    return sources;
}

#include "BookAudio.h"

#include "build/AdtsFrameCounter.h"
#include "build/BuildArguments.h"
#include "model/BuildError.h"
#include "tools/ConcurrentLoop.h"
#include "mp4/MP4TrackReader.h"
#include "build/ToolRun.h"
#include "model/TextRules.h"
#include "tools/AudioAnalyzer.h"
#include "tools/AudioProbe.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "base/FileDescriptor.h"
#include "base/SourceFile.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <optional>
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

// Each re-encoding is one single-threaded encoder, so as many run at once as there are cores; the
// bound keeps a large machine from starting a crowd of tools.
constexpr int mostEncodersAtOnce = 16;

} // namespace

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
        sources.units.append(BookAudio::withFrames(units[i], counts[i], sampleRate));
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

BookAudio::BookAudio(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

double BookAudio::lengthOfFrames(qint64 frames, int sampleRate)
{
    return sampleRate > 0 ? double(frames * 1024) / sampleRate : 0;
}

UnitRecord BookAudio::withFrames(UnitRecord unit, qint64 frames, int sampleRate)
{
    unit.deliveredFrames = frames;
    unit.length = lengthOfFrames(frames, sampleRate > 0 ? sampleRate : unit.info().sampleRate);
    return unit;
}

int BookAudio::encoderWidth()
{
    return std::clamp(QThread::idealThreadCount(), 1, mostEncodersAtOnce);
}

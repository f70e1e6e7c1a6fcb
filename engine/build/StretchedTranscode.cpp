#include "StretchedTranscode.h"

#include "base/FileDescriptor.h"
#include "base/HeldFolder.h"
#include "base/Pipe.h"
#include "build/AdtsFrameCounter.h"
#include "build/BuildArguments.h"
#include "build/SourceContainer.h"
#include "build/StretchProgress.h"
#include "build/ToolRun.h"
#include "mp4/MP4TrackReader.h"
#include "model/CancellationError.h"
#include "tools/ConcurrentLoop.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

constexpr int readSize = 1 << 20;

qint64 framesFor(qint64 samples)
{
    return (samples + StretchedTranscode::frameSamples - 1) / StretchedTranscode::frameSamples;
}

// The frames an encoder gives for `samples`: its priming frame, then the samples, the last frame padded.
qint64 encodedFrames(qint64 samples)
{
    return framesFor(samples) + 1;
}

} // namespace

namespace {

// The stretch files and the file of their joined frames go with the call, however it ends.
struct StretchFiles
{
    QList<QUrl> files;
    QUrl joined;

    StretchFiles(const QUrl &output, qsizetype count)
        : joined(QUrl::fromLocalFile(output.toLocalFile() + QStringLiteral(".joined.aac")))
    {
        for (qsizetype j = 0; j < count; ++j)
            files.append(QUrl::fromLocalFile(output.toLocalFile() + QStringLiteral(".stretch-%1.aac").arg(j)));
    }
    StretchFiles(const StretchFiles &) = delete;
    StretchFiles &operator=(const StretchFiles &) = delete;
    ~StretchFiles()
    {
        for (const QUrl &file : files)
            QFile::remove(file.toLocalFile());
        QFile::remove(joined.toLocalFile());
    }
};

// Writes the frames [first, last) of the ADTS file `stretch`, which must hold `expected` frames of
// one raw data block each. The file is read in blocks and the frames of each block are written with
// one write. Gives 0 or the errno of a failed write.
int writeFrames(const QUrl &stretch, qint64 first, qint64 last, qint64 expected, const FileDescriptor &to,
                std::stop_token stop)
{
    QFile file(stretch.toLocalFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw StretchedTranscode::Unjoinable("A stretch could not be read back.");
    // A block, and the start of a frame that the block before ended inside.
    QByteArray buffer(readSize, Qt::Uninitialized);
    qsizetype held = 0;
    qint64 index = 0;
    for (;;) {
        const qint64 read = file.read(buffer.data() + held, buffer.size() - held);
        if (read < 0)
            throw StretchedTranscode::Unjoinable("A stretch could not be read back.");
        if (read == 0)
            break;
        const QByteArrayView block(buffer.constData(), held + qsizetype(read));
        // The whole frames of the block, and the part of them that is written.
        qsizetype at = 0;
        qsizetype from = -1;
        qsizetype until = -1;
        while (block.size() - at >= AdtsFrameCounter::headerLength) {
            const QByteArrayView header = block.sliced(at, AdtsFrameCounter::headerLength);
            const qint64 length = AdtsFrameCounter::frameLength(header);
            if (length == 0 || (quint8(header[6]) & 0x03) != 0)
                throw StretchedTranscode::Unjoinable("A stretch holds other than single ADTS frames.");
            if (block.size() - at < length)
                break;
            if (index >= first && index < last) {
                from = from < 0 ? at : from;
                until = at + qsizetype(length);
            }
            at += qsizetype(length);
            ++index;
        }
        if (from >= 0) {
            if (const int error = to.writeAll(block.sliced(from, until - from)))
                return error;
        }
        held = block.size() - at;
        std::memmove(buffer.data(), buffer.constData() + at, size_t(held));
        throwIfCancelled(stop);
    }
    if (held != 0)
        throw StretchedTranscode::Unjoinable("A stretch ends inside a frame.");
    if (index != expected)
        throw StretchedTranscode::Unjoinable("A stretch does not hold the frames of its samples.");
    return 0;
}

} // namespace

StretchedTranscode::StretchedTranscode(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

int StretchedTranscode::stretchCount(double seconds, int cores)
{
    if (!(seconds > 0))
        return 1;
    return int(std::clamp(std::floor(seconds / shortestStretch), 1.0, double(std::max(1, cores))));
}

QList<StretchedTranscode::Stretch> StretchedTranscode::layout(qint64 samples, int count)
{
    QList<Stretch> stretches;
    qint64 begin = 0;
    for (int j = 1; j <= count && begin < samples; ++j) {
        // Every join lies on the frame grid; the last stretch ends with the stream.
        const qint64 share = samples / count * j + samples % count * j / count;
        const qint64 end = j == count ? samples : (share + frameSamples / 2) / frameSamples * frameSamples;
        if (end <= begin || (end >= samples && j < count))
            continue;
        stretches.append(Stretch{begin, end, std::max<qint64>(0, begin - prerollFrames * frameSamples),
                                 std::min(samples, end + postrollFrames * frameSamples)});
        begin = end;
    }
    return stretches;
}

QList<StretchedTranscode::Source> StretchedTranscode::sources(const QList<UnitRecord> &units, int sampleRate)
{
    QList<Source> sources;
    for (const UnitRecord &unit : units) {
        if (!unit.cut.isEmpty() || unit.info().sampleRate != sampleRate) {
            sources.append(Source{});
            continue;
        }
        const SourceContainer container = SourceContainer::read(unit.info().url, sampleRate);
        // Its reader stops where a player does, which may lie inside the last frame it stores.
        std::optional<qint64> samples = container.storedSamples;
        if (const std::optional<qint64> played = SourceContainer::playedSamples(unit.info()); samples && played)
            samples = std::min(*samples, *played);
        sources.append(Source{samples, container.seeksExactly});
    }
    return sources;
}

QList<qint64> StretchedTranscode::sampleCounts(const QList<UnitRecord> &units, const QList<Source> &sources,
                                               const Reader &reader, qint64 frameBytes, int width, StretchProgress &progress,
                                               std::stop_token stop) const
{
    std::vector<qint64> counts(size_t(units.size()), 0);
    QList<int> uncounted;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (sources[i].storedSamples)
            counts[size_t(i)] = *sources[i].storedSamples;
        else
            uncounted.append(int(i));
    }
    ConcurrentLoop::run(int(uncounted.size()), std::max(1, width), stop, [&](int k, std::stop_token token) {
        const int i = uncounted[k];
        Pipe pipe = Pipe::create();
        qint64 bytes = 0;
        {
            // The write end closes first, which ends the reading.
            const FileDescriptor readEnd = std::move(pipe.readEnd);
            std::jthread reading([&bytes, &readEnd] {
                try {
                    bytes = readEnd.readRest(size_t(readSize), [](QByteArrayView) { return true; });
                } catch (const std::system_error &) {
                    bytes = -1;
                }
            });
            const FileDescriptor writeEnd = std::move(pipe.writeEnd);
            const auto onProgress = [&](const FFmpegProgress &report) { progress.counting(i, report.outTime.value_or(0.0)); };
            const QStringList arguments = reader(i, 0);
            const std::optional<SourceFile> source =
                AudioPipeline::sourceFor(QStringLiteral("Reading"), arguments, units[i].info(), units[i].title);
            ToolRun::run(*tools.ffmpeg(arguments, source), StandardOutput::handle(writeEnd.get()), onProgress, token,
                         [&](const QString &details) {
                             return AudioPipeline::unitFailed(QStringLiteral("Reading"), units[i].info(),
                                                              units[i].title, details);
                         });
        }
        if (bytes < 0)
            throw std::system_error(EIO, std::system_category(), "read");
        counts[size_t(i)] = bytes / frameBytes;
        progress.counting(i, units[i].info().duration);
    });
    return QList<qint64>(counts.begin(), counts.end());
}

void StretchedTranscode::encodeStretch(int j, const Stretch &stretch, const QList<UnitRecord> &units,
                                       const QList<Source> &sources, const Reader &reader, const QList<qint64> &starts,
                                       const QList<qint64> &counts, const QStringList &writer, qint64 frameBytes,
                                       int sampleRate, StretchProgress &progress, std::stop_token stop) const
{
    // The units this stretch's encoder reads, each with where its reader starts and the part of its
    // PCM that falls inside. A reader's progress runs over what it decodes up to its part's end.
    QList<int> indices;
    QList<qint64> readFrom;
    QList<UnitRecord> some;
    QList<AudioPipeline::Window> windows;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const qint64 from = std::max(stretch.readBegin, starts[i]) - starts[i];
        const qint64 to = std::min(stretch.readEnd, starts[i] + counts[i]) - starts[i];
        if (to <= from)
            continue;
        const qint64 seek = sources[i].seekable ? std::max<qint64>(0, from - seekMargin) : 0;
        indices.append(int(i));
        readFrom.append(seek);
        some.append(units[i]);
        some.last().unit.info.duration = double(to - seek) / sampleRate;
        windows.append(AudioPipeline::Window{(from - seek) * frameBytes, (to - seek) * frameBytes,
                                             (counts[i] - seek) * frameBytes});
    }
    const AudioPipeline::ReaderArguments someReader = [&](int k) { return reader(indices[k], readFrom[k]); };
    const AudioPipeline::Progress someProgress = [&](int, double fraction) { progress.encoding(j, fraction); };
    AudioPipeline(tools).stream(some, writer, someReader, AudioPipeline::RawFormat::pcm, someProgress, stop, windows);
    progress.finished(j);
}

BookPackager::Mux StretchedTranscode::encode(const QList<UnitRecord> &units, const QList<Source> &sources,
                                             const Reader &reader, int sampleRate, int channels,
                                             const EncodingSettings &settings, int count, const Into &into,
                                             const AudioPipeline::Progress &progress, std::stop_token stop) const
{
    const qint64 frameBytes = 4 * qint64(channels);
    StretchProgress reporting(progress, units, sources, count, sampleRate);
    const QList<qint64> counts = sampleCounts(units, sources, reader, frameBytes, count, reporting, stop);
    throwIfCancelled(stop);

    QList<qint64> starts;
    qint64 samples = 0;
    for (const qint64 unitSamples : counts) {
        starts.append(samples);
        samples += unitSamples;
    }
    const QList<Stretch> stretches = layout(samples, count);
    if (stretches.size() < 2)
        throw Unjoinable("The book is too short for stretches.");
    reporting.startEncoding(stretches, counts);
    QList<UnitRecord> written = units;
    for (qsizetype i = 0; i < written.size(); ++i)
        written[i].length = double(counts[i]) / sampleRate;
    const BookPackager::Mux mux = into(written);

    const StretchFiles files(mux.book, stretches.size());
    try {
        ConcurrentLoop::run(int(stretches.size()), int(stretches.size()), stop, [&](int j, std::stop_token token) {
            const QStringList writer = BuildArguments::stretchWriter(sampleRate, channels, settings, files.files[j]);
            encodeStretch(j, stretches[j], units, sources, reader, starts, counts, writer, frameBytes, sampleRate,
                          reporting, token);
        });
    } catch (const AudioPipeline::CountNotReproduced &) {
        throw Unjoinable("A file does not decode to the samples it was counted at.");
    }
    throwIfCancelled(stop);
    join(stretches, files.files, files.joined, sampleRate, mux, reporting, stop);
    return mux;
}

void StretchedTranscode::join(const QList<Stretch> &stretches, const QList<QUrl> &files, const QUrl &joined,
                              int sampleRate, const BookPackager::Mux &mux, StretchProgress &progress,
                              std::stop_token stop) const
{
    const qint64 samples = stretches.last().end;
    const qint64 frames = encodedFrames(samples);
    const qint64 lastFrameSamples = samples - (frames - 2) * frameSamples;
    // The frames are gathered into one file that the mux reads: it reads the tags and the cover too,
    // each input on a thread of its own, and a file keeps its reader going where a pipe that the
    // join fills leaves it waiting whenever the join is not running.
    {
        const QByteArray path = QFile::encodeName(joined.toLocalFile());
        const FileDescriptor output(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!output.isValid()) {
            const int error = errno;
            throw std::system_error(error, std::system_category(), HeldFolder::shown(joined.toLocalFile()).toStdString());
        }
        for (qsizetype j = 0; j < stretches.size(); ++j) {
            // Frame k of a stretch's encoder is frame readBegin / 1024 + k of the whole stream, which
            // decodes to the samples of the frame before it; the first stretch gives the priming too.
            const Stretch &stretch = stretches[j];
            const qint64 base = stretch.readBegin / frameSamples;
            const qint64 first = j == 0 ? 0 : stretch.begin / frameSamples + 1;
            const qint64 last = j + 1 == stretches.size() ? frames : stretch.end / frameSamples + 1;
            if (const int error = writeFrames(files[j], first - base, last - base,
                                              encodedFrames(stretch.readEnd - stretch.readBegin), output, stop))
                throw std::system_error(error, std::system_category(), "write");
            progress.joining(0.5 * double(j + 1) / double(stretches.size()));
        }
    }
    ToolRun::run(*tools.ffmpeg(BuildArguments::joinedFrames(frames, lastFrameSamples, joined, mux.afterAudio)),
                 StandardOutput::discard(), {}, stop, [](const QString &details) { return BuildError::encodingFailed(details); });
    progress.joining(1);

    // The muxer must have placed every frame as one encoder's stream: 1024 samples each, the last
    // one as long as the stream's end.
    std::optional<MP4TrackReader::SoundTiming> timing;
    try {
        timing = MP4TrackReader::readSoundTiming(mux.book, MP4TrackReader::largestMoovRead);
    } catch (const std::exception &) {
        // Checked below.
    }
    QList<MP4TrackReader::SampleRun> expected;
    if (lastFrameSamples == frameSamples)
        expected = {{quint32(frames), quint32(frameSamples)}};
    else
        expected = {{quint32(frames - 1), quint32(frameSamples)}, {1, quint32(lastFrameSamples)}};
    if (!timing || timing->timeScale != quint32(sampleRate) || timing->runs != expected) {
        QFile::remove(mux.book.toLocalFile());
        throw Unjoinable("The joined stream does not have one encoder's timing.");
    }
}

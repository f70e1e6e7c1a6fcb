#include "StretchedTranscode.h"

#include "base/FileDescriptor.h"
#include "base/Pipe.h"
#include "build/AdtsFrameCounter.h"
#include "build/BuildArguments.h"
#include "build/ToolRun.h"
#include "mp4/MP4TrackReader.h"
#include "tools/CancellationError.h"
#include "tools/ConcurrentLoop.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

constexpr int readSize = 1 << 20;
// The share of the progress that counting the samples takes: one decode against the encoding.
constexpr double countingShare = 0.05;

qint64 framesFor(qint64 samples)
{
    return (samples + StretchedTranscode::frameSamples - 1) / StretchedTranscode::frameSamples;
}

// The frames an encoder gives for `samples`: its priming frame, then the samples, the last frame padded.
qint64 encodedFrames(qint64 samples)
{
    return framesFor(samples) + 1;
}

// Sums the progress of the counting and of the stretches into one fraction that never goes down,
// reported for the unit that the earliest unfinished stretch is reading.
class StretchProgress
{
public:
    StretchProgress(const AudioPipeline::Progress &progress, const QList<UnitRecord> &units)
        : m_progress(progress)
        , m_counted(size_t(units.size()), 0.0)
    {
        for (const UnitRecord &unit : units) {
            m_durations.append(std::max(0.0, unit.info().duration));
            m_total += m_durations.last();
        }
    }

    // `seconds` of unit `unit` have been decoded to be counted; all of them once `seconds` is nothing.
    void counting(int unit, std::optional<double> seconds)
    {
        const std::lock_guard guard(m_lock);
        const double done = std::min(m_durations[unit], seconds.value_or(m_durations[unit]));
        m_counted[size_t(unit)] = std::max(m_counted[size_t(unit)], done);
        double sum = 0;
        for (const double counted : m_counted)
            sum += counted;
        send(unit, countingShare * sum / std::max(0.001, m_total));
    }

    void startEncoding(const QList<double> &shares, const QList<int> &firstUnits)
    {
        const std::lock_guard guard(m_lock);
        m_shares = shares;
        m_done.assign(size_t(shares.size()), 0.0);
        m_unit = std::vector<int>(firstUnits.begin(), firstUnits.end());
        m_finished.assign(size_t(shares.size()), false);
    }

    void encoding(int stretch, int unit, double fraction)
    {
        const std::lock_guard guard(m_lock);
        m_done[size_t(stretch)] = std::max(m_done[size_t(stretch)], fraction);
        m_unit[size_t(stretch)] = std::max(m_unit[size_t(stretch)], unit);
        report();
    }

    void finished(int stretch)
    {
        const std::lock_guard guard(m_lock);
        m_done[size_t(stretch)] = 1;
        m_finished[size_t(stretch)] = true;
        report();
    }

private:
    void report()
    {
        double sum = 0;
        for (qsizetype j = 0; j < m_shares.size(); ++j)
            sum += m_shares[j] * m_done[size_t(j)];
        const auto earliest = std::find(m_finished.begin(), m_finished.end(), false);
        const int unit = earliest == m_finished.end() ? m_unit.back() : m_unit[size_t(earliest - m_finished.begin())];
        send(unit, countingShare + (1 - countingShare) * sum);
    }

    void send(int unit, double fraction)
    {
        m_reported = std::max(m_reported, std::min(1.0, fraction));
        if (m_progress)
            m_progress(unit, m_reported);
    }

    const AudioPipeline::Progress &m_progress;
    std::mutex m_lock;
    QList<double> m_durations;
    double m_total = 0;
    std::vector<double> m_counted;
    double m_reported = 0;
    QList<double> m_shares;
    std::vector<double> m_done;
    std::vector<int> m_unit;
    std::vector<bool> m_finished;
};

// The stretch files go with the call, however it ends.
struct StretchFiles
{
    QList<QUrl> files;

    StretchFiles(const QUrl &output, qsizetype count)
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
    }
};

// Runs one tool on a thread of its own that reads the other end of `input`.
class MuxRun
{
public:
    MuxRun(std::shared_ptr<FFmpegProcess> process, FileDescriptor input, std::stop_token stop)
        : m_process(std::move(process))
        , m_thread([this, input = std::move(input), stop]() mutable {
            try {
                m_process->run(std::move(input), StandardOutput::discard(), {}, stop);
            } catch (...) {
                m_failure = std::current_exception();
            }
        })
    {
    }
    MuxRun(const MuxRun &) = delete;
    MuxRun &operator=(const MuxRun &) = delete;
    ~MuxRun()
    {
        if (m_thread.joinable()) {
            m_process->terminate();
            m_thread.join();
        }
    }

    std::exception_ptr join()
    {
        m_thread.join();
        return m_failure;
    }

private:
    std::shared_ptr<FFmpegProcess> m_process;
    std::exception_ptr m_failure;
    std::jthread m_thread;
};

// Writes the frames [first, last) of the ADTS file `stretch`, which must hold `expected` frames of
// one raw data block each. Gives 0 or the errno of a failed write.
int writeFrames(const QUrl &stretch, qint64 first, qint64 last, qint64 expected, const FileDescriptor &to,
                std::stop_token stop)
{
    QFile file(stretch.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw StretchedTranscode::Unjoinable("A stretch could not be read back.");
    qint64 index = 0;
    while (!file.atEnd()) {
        QByteArray frame = file.read(AdtsFrameCounter::headerLength);
        const qint64 length = AdtsFrameCounter::frameLength(frame);
        if (length == 0 || (quint8(frame[6]) & 0x03) != 0)
            throw StretchedTranscode::Unjoinable("A stretch holds other than single ADTS frames.");
        frame += file.read(length - AdtsFrameCounter::headerLength);
        if (frame.size() != length)
            throw StretchedTranscode::Unjoinable("A stretch ends inside a frame.");
        if (index >= first && index < last) {
            if (const int error = to.writeAll(frame))
                return error;
        }
        if (++index % 4096 == 0)
            throwIfCancelled(stop);
    }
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

QList<qint64> StretchedTranscode::sampleCounts(const QList<UnitRecord> &units,
                                               const AudioPipeline::ReaderArguments &reader, qint64 frameBytes, int width,
                                               const Counting &counting, std::stop_token stop) const
{
    std::vector<qint64> counts(size_t(units.size()), 0);
    ConcurrentLoop::run(int(units.size()), std::max(1, width), stop, [&](int i, std::stop_token token) {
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
            const auto onProgress = [&](const FFmpegProgress &report) { counting(i, report.outTime.value_or(0.0)); };
            const QStringList arguments = reader(i);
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
        counting(i, std::nullopt);
    });
    return QList<qint64>(counts.begin(), counts.end());
}

QList<UnitRecord> StretchedTranscode::encode(const QList<UnitRecord> &units,
                                             const AudioPipeline::ReaderArguments &reader, int sampleRate,
                                             int channels, const EncodingSettings &settings, int count,
                                             const QUrl &output, const AudioPipeline::Progress &progress,
                                             std::stop_token stop) const
{
    const qint64 frameBytes = 4 * qint64(channels);
    StretchProgress reporting(progress, units);
    const QList<qint64> counts = sampleCounts(
        units, reader, frameBytes, count,
        [&](int unit, std::optional<double> seconds) { reporting.counting(unit, seconds); }, stop);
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

    QList<double> shares;
    QList<int> firstUnits;
    for (const Stretch &stretch : stretches) {
        shares.append(double(stretch.end - stretch.begin) / double(samples));
        firstUnits.append(int(std::upper_bound(starts.begin(), starts.end(), stretch.begin) - starts.begin()) - 1);
    }
    reporting.startEncoding(shares, firstUnits);

    const StretchFiles files(output, stretches.size());
    ConcurrentLoop::run(int(stretches.size()), int(stretches.size()), stop, [&](int j, std::stop_token token) {
        const Stretch &stretch = stretches[j];
        // The units this stretch's encoder reads, each with the part of its PCM that falls inside.
        QList<int> indices;
        QList<UnitRecord> some;
        QList<AudioPipeline::Window> windows;
        for (qsizetype i = 0; i < units.size(); ++i) {
            const qint64 from = std::max(stretch.readBegin, starts[i]);
            const qint64 to = std::min(stretch.readEnd, starts[i] + counts[i]);
            if (to <= from)
                continue;
            indices.append(int(i));
            some.append(units[i]);
            windows.append(AudioPipeline::Window{(from - starts[i]) * frameBytes, (to - starts[i]) * frameBytes,
                                                 counts[i] * frameBytes});
        }
        const AudioPipeline::ReaderArguments someReader = [&](int k) { return reader(indices[k]); };
        const AudioPipeline::Progress someProgress = [&](int k, double fraction) {
            reporting.encoding(j, indices[k], fraction);
        };
        AudioPipeline(tools).stream(some, BuildArguments::stretchWriter(sampleRate, channels, settings, files.files[j]),
                                    someReader, AudioPipeline::RawFormat::pcm, someProgress, token, windows);
        reporting.finished(j);
    });
    throwIfCancelled(stop);
    join(stretches, files.files, sampleRate, output, stop);

    QList<UnitRecord> written = units;
    for (qsizetype i = 0; i < written.size(); ++i)
        written[i].length = double(counts[i]) / sampleRate;
    return written;
}

void StretchedTranscode::join(const QList<Stretch> &stretches, const QList<QUrl> &files, int sampleRate,
                              const QUrl &output, std::stop_token stop) const
{
    const qint64 samples = stretches.last().end;
    const qint64 frames = encodedFrames(samples);
    const qint64 lastFrameSamples = samples - (frames - 2) * frameSamples;
    Pipe pipe = Pipe::create();
    MuxRun mux(tools.ffmpeg(BuildArguments::joinedFrames(frames, lastFrameSamples, output)), std::move(pipe.readEnd),
               stop);
    int writeError = 0;
    {
        const FileDescriptor input = std::move(pipe.writeEnd);
        for (qsizetype j = 0; j < stretches.size() && writeError == 0; ++j) {
            // Frame k of a stretch's encoder is frame readBegin / 1024 + k of the whole stream, which
            // decodes to the samples of the frame before it; the first stretch gives the priming too.
            const Stretch &stretch = stretches[j];
            const qint64 base = stretch.readBegin / frameSamples;
            const qint64 first = j == 0 ? 0 : stretch.begin / frameSamples + 1;
            const qint64 last = j + 1 == stretches.size() ? frames : stretch.end / frameSamples + 1;
            writeError = writeFrames(files[j], first - base, last - base,
                                     encodedFrames(stretch.readEnd - stretch.readBegin), input, stop);
        }
    }
    if (const std::exception_ptr failure = mux.join()) {
        if (const std::optional<QString> details = AudioPipeline::failedDetails(failure))
            throw BuildError::encodingFailed(*details);
        std::rethrow_exception(failure);
    }
    if (writeError != 0)
        throw std::system_error(writeError, std::system_category(), "write");

    // The muxer must have placed every frame as one encoder's stream: 1024 samples each, the last
    // one as long as the stream's end.
    std::optional<MP4TrackReader::SoundTiming> timing;
    try {
        timing = MP4TrackReader::readSoundTiming(output, MP4TrackReader::largestMoovRead);
    } catch (const std::exception &) {
        // Checked below.
    }
    QList<MP4TrackReader::SampleRun> expected;
    if (lastFrameSamples == frameSamples)
        expected = {{quint32(frames), quint32(frameSamples)}};
    else
        expected = {{quint32(frames - 1), quint32(frameSamples)}, {1, quint32(lastFrameSamples)}};
    if (!timing || timing->timeScale != quint32(sampleRate) || timing->runs != expected)
        throw Unjoinable("The joined stream does not have one encoder's timing.");
}

#include "M4BBuilder.h"

#include "build/AdtsFrameCounter.h"
#include "build/BuildError.h"
#include "build/ConcurrentLoop.h"
#include "build/MP4ChapterLanguage.h"
#include "model/AppLogger.h"
#include "model/TextRules.h"
#include "tools/AudioAnalyzer.h"
#include "tools/CancellationError.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegError.h"
#include "tools/Pipe.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

// Readers started ahead of the one whose output is being passed on, so that the start of a tool
// (loading, opening and probing its input) overlaps the work of the one before.
constexpr int readersStartedAhead = 4;
// Larger pipes mean fewer system calls per megabyte moved. The kernel may refuse; then the
// default size stays.
constexpr int pipeSize = 1 << 20;

struct DecodeFailure
{
    int index;
    QString details;
};

// One tool run on a thread of its own. Its outcome waits for join(); a run still going when the
// object goes is killed first.
class BackgroundRun
{
public:
    template <typename Body>
    BackgroundRun(std::shared_ptr<FFmpegProcess> process, Body body)
        : m_process(std::move(process))
        , m_thread([this, body = std::move(body)]() mutable {
            try {
                body(*m_process);
            } catch (...) {
                m_failure = std::current_exception();
            }
        })
    {
    }
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;
    ~BackgroundRun()
    {
        if (m_thread.joinable())
            kill();
    }

    std::exception_ptr join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }

    std::exception_ptr kill()
    {
        m_process->terminate();
        return join();
    }

private:
    std::shared_ptr<FFmpegProcess> m_process;
    std::exception_ptr m_failure;
    std::jthread m_thread;
};

// Holds back the progress of a reader started ahead until its output is being passed on, so that
// the reports stay in input order and the fraction never goes down. A reader held back soon blocks
// on its full pipe, so few reports wait here.
class ProgressGate
{
public:
    ProgressGate(int index, const std::function<void(int, double)> &progress) : m_index(index), m_progress(progress) {}

    void report(double fraction)
    {
        const std::lock_guard guard(m_lock);
        if (!m_open)
            m_pending.push_back(fraction);
        else if (m_progress)
            m_progress(m_index, fraction);
    }

    void open()
    {
        const std::lock_guard guard(m_lock);
        m_open = true;
        for (const double fraction : std::exchange(m_pending, {})) {
            if (m_progress)
                m_progress(m_index, fraction);
        }
    }

private:
    const int m_index;
    const std::function<void(int, double)> &m_progress;
    std::mutex m_lock;
    bool m_open = false;
    std::vector<double> m_pending;
};

struct ReaderRun
{
    FileDescriptor output; // the read end of the reader's own pipe
    std::unique_ptr<ProgressGate> gate;
    std::unique_ptr<BackgroundRun> run;

    ~ReaderRun()
    {
        // A reader blocked on its full pipe gets EPIPE once nobody can read the pipe any more.
        output.reset();
        run.reset();
    }
};

void widen(const FileDescriptor &pipeEnd)
{
    ::fcntl(pipeEnd.get(), F_SETPIPE_SZ, pipeSize);
}

[[noreturn]] void throwSystemError(int error, const char *what)
{
    throw std::system_error(error, std::system_category(), what);
}

// Moves everything a reader writes into the writer's pipe until the reader's pipe ends; the bytes
// stay in the kernel. Throws std::system_error, EPIPE when the writer has gone.
qint64 relay(const FileDescriptor &from, const FileDescriptor &to)
{
    qint64 moved = 0;
    for (;;) {
        const ssize_t n = ::splice(from.get(), nullptr, to.get(), nullptr, size_t(pipeSize), SPLICE_F_MOVE);
        if (n > 0) {
            moved += n;
            continue;
        }
        if (n == 0)
            return moved;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOSYS)
            return moved + from.copyRest(to, size_t(pipeSize));
        throwSystemError(errno, "splice");
    }
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The log tail of a run that ended with a status other than 0; nothing for any other outcome.
std::optional<QString> failedDetails(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const FFmpegError &failure) {
        if (failure.kind() == FFmpegError::Kind::failed)
            return failure.details();
    } catch (...) {
    }
    return std::nullopt;
}

// ffmpeg's AAC encoder starts every stream with one frame of priming samples.
constexpr int aacEncoderDelay = 1024;

// Beyond this size a file's "moov" atom is not read into memory, and ffprobe counts its frames.
constexpr qint64 largestMoovRead = 64 << 20;

// The AAC frames of a file that is ADTS from its first byte to its last.
std::optional<qint64> adtsFrameCount(const QUrl &file)
{
    const FileDescriptor fd(::open(QFile::encodeName(file.toLocalFile()).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid())
        return std::nullopt;
    AdtsFrameCounter counter;
    try {
        fd.readRest(size_t(pipeSize), [&](QByteArrayView bytes) {
            counter.consume(bytes);
            return counter.isValid();
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    return counter.isComplete() && counter.frames() > 0 ? std::optional<qint64>(counter.frames()) : std::nullopt;
}

// The AAC frames a file stores a count of, read without running a tool: the sample count of an
// MPEG-4 file's sound track, or the frames of an ADTS file. Nothing for any other file.
std::optional<qint64> storedFrameCount(const QUrl &file)
{
    try {
        const std::optional<qint64> count = MP4ChapterLanguage::readSoundSampleCount(file, largestMoovRead);
        if (count && *count > 0)
            return count;
    } catch (const std::exception &) {
        // Not an MPEG-4 file, or not one that can be read here.
    }
    return adtsFrameCount(file);
}

QString framesUnreadable()
{
    return QStringLiteral("The number of AAC frames could not be read.");
}

int channelCount(EncodingSettings::Channels channels)
{
    return channels == EncodingSettings::Channels::mono ? 1 : 2;
}

} // namespace

// The pipeline of one call: one writer, the readers in input order, and the pipe between them.
class M4BBuilder::Pipeline
{
public:
    Pipeline(const FFmpegTools &tools, const QList<AudioFileInfo> &infos, const std::function<QStringList(int)> &reader,
             bool countFrames, const std::function<void(int, double)> &progress, std::stop_token stop)
        : m_tools(tools)
        , m_infos(infos)
        , m_reader(reader)
        , m_countFrames(countFrames)
        , m_progress(progress)
        , m_stop(std::move(stop))
    {
        double sum = 0;
        for (const AudioFileInfo &info : infos) {
            m_done.append(sum);
            sum += info.duration;
        }
        m_total = std::max(0.001, sum);
    }

    void startWriter(const QStringList &arguments)
    {
        Pipe pipe = Pipe::create();
        widen(pipe.writeEnd);
        m_input = std::move(pipe.writeEnd);
        m_writerProcess = m_tools.ffmpeg(arguments);
        m_writer = std::make_unique<BackgroundRun>(
            m_writerProcess, [input = std::move(pipe.readEnd), stop = m_stop](FFmpegProcess &process) mutable {
                process.run(std::move(input), StandardOutput::discard(), {}, stop);
            });
    }

    // Throws DecodeFailure for a reader that ended with a status other than 0, or whose frames cannot
    // be counted.
    QList<M4BBuilder::Delivery> runReaders()
    {
        QList<M4BBuilder::Delivery> deliveries;
        for (int i = 0; i < m_infos.size(); ++i) {
            throwIfCancelled(m_stop);
            while (m_nextToStart < m_infos.size() && m_nextToStart <= i + readersStartedAhead)
                m_ahead.push_back(startReader(m_nextToStart++));
            ReaderRun &current = *m_ahead.front();
            current.gate->open();
            // ADTS goes through user memory, where its frames are counted on the way.
            AdtsFrameCounter counter;
            const qint64 moved = m_countFrames
                ? current.output.copyRest(m_input, size_t(pipeSize), [&](QByteArrayView bytes) { counter.consume(bytes); })
                : relay(current.output, m_input);
            current.output.reset();
            if (const std::exception_ptr failure = current.run->join()) {
                if (const std::optional<QString> details = failedDetails(failure))
                    throw DecodeFailure{i, *details};
                std::rethrow_exception(failure);
            }
            if (m_countFrames && (!counter.isComplete() || counter.frames() == 0))
                throw DecodeFailure{i, framesUnreadable()};
            deliveries.append(M4BBuilder::Delivery{moved, counter.frames()});
            m_ahead.pop_front();
        }
        return deliveries;
    }

    // Ends the writer's input and gives its outcome.
    std::exception_ptr finishWriter()
    {
        m_input.reset();
        return m_writer->join();
    }

    void stopReadersAhead() { m_ahead.clear(); }

    void killWriter()
    {
        m_input.reset();
        m_writer->kill();
    }

private:
    std::unique_ptr<ReaderRun> startReader(int index)
    {
        Pipe pipe = Pipe::create();
        widen(pipe.writeEnd);
        auto reader = std::make_unique<ReaderRun>();
        reader->output = std::move(pipe.readEnd);
        reader->gate = std::make_unique<ProgressGate>(index, m_progress);
        ProgressGate *gate = reader->gate.get();
        const double done = m_done[index];
        const double duration = m_infos[index].duration;
        const double total = m_total;
        reader->run = std::make_unique<BackgroundRun>(
            m_tools.ffmpeg(m_reader(index)),
            [output = std::move(pipe.writeEnd), gate, done, duration, total, stop = m_stop](FFmpegProcess &process) mutable {
                // Closed when the run has ended, however it ended: that ends the reader's pipe.
                const FileDescriptor writeEnd = std::move(output);
                const auto onProgress = [&](const FFmpegProgress &report) {
                    gate->report((done + std::min(duration, std::max(0.0, report.outTime.value_or(0.0)))) / total);
                };
                process.run({}, StandardOutput::handle(writeEnd.get()), onProgress, stop);
            });
        return reader;
    }

    const FFmpegTools &m_tools;
    const QList<AudioFileInfo> &m_infos;
    const std::function<QStringList(int)> &m_reader;
    const bool m_countFrames;
    const std::function<void(int, double)> &m_progress;
    const std::stop_token m_stop;
    QList<double> m_done;
    double m_total = 0.001;

    FileDescriptor m_input; // the write end of the writer's pipe
    std::shared_ptr<FFmpegProcess> m_writerProcess;
    std::unique_ptr<BackgroundRun> m_writer;
    qsizetype m_nextToStart = 0;
    // Declared after the writer so that its readers go first.
    std::deque<std::unique_ptr<ReaderRun>> m_ahead;
};

QList<M4BBuilder::Delivery> M4BBuilder::stream(const QList<AudioFileInfo> &infos, const QStringList &titles,
                                               const QStringList &writer, const ReaderArguments &reader,
                                               RawFormat format, const UnitProgress &progress,
                                               std::stop_token stop) const
{
    Pipeline pipeline(tools, infos, reader, format == RawFormat::adts, progress, stop);
    pipeline.startWriter(writer);
    std::exception_ptr error;
    try {
        QList<Delivery> deliveries = pipeline.runReaders();
        if (const std::exception_ptr writerFailure = pipeline.finishWriter()) {
            if (const std::optional<QString> details = failedDetails(writerFailure))
                throw BuildError::encodingFailed(*details);
            std::rethrow_exception(writerFailure);
        }
        return deliveries;
    } catch (const BuildError &) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }

    pipeline.stopReadersAhead();
    if (stop.stop_requested() || isCancellation(error)) {
        pipeline.killWriter();
        throw CancellationError();
    }
    // The writer is never killed for a reader's failure: it gets the end of its input, and its own
    // verdict, known first, takes precedence.
    if (const std::optional<QString> details = failedDetails(pipeline.finishWriter()))
        throw BuildError::encodingFailed(*details);
    try {
        std::rethrow_exception(error);
    } catch (const DecodeFailure &failure) {
        const AudioFileInfo &info = infos[failure.index];
        throw unitFailed(QStringLiteral("Reading"), info, titles.value(failure.index), failure.details);
    }
}

QByteArray M4BBuilder::probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                                 const QString &what, std::stop_token stop) const
{
    try {
        return tools.ffprobe(arguments)->run({}, StandardOutput::capture(), {}, stop).standardOutput;
    } catch (const FFmpegError &error) {
        if (error.kind() != FFmpegError::Kind::failed)
            throw;
        throw unitFailed(what, info, title, error.details());
    }
}

QList<qint64> M4BBuilder::frameCounts(const QList<QUrl> &files, const QList<AudioFileInfo> &infos,
                                      const QStringList &titles, std::stop_token stop) const
{
    std::vector<qint64> counts(size_t(files.size()), 0);
    ConcurrentLoop::run(int(files.size()), AudioAnalyzer::defaultMaxConcurrent, stop, [&](int i, std::stop_token token) {
        // The packets the demuxer delivers, which are the frames a copy passes on: a count stored
        // in the container may include frames that an edit list trims.
        const QStringList arguments = {
            QStringLiteral("-count_packets"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), FFArgument::path(files[i]),
        };
        const AudioFileInfo &info = infos[i];
        const QByteArray output = probeUnit(arguments, info, titles.value(i), QStringLiteral("Counting the frames"), token);
        const std::optional<qint64> count = TextRules::decimalInteger(output.trimmed());
        if (!count || *count <= 0)
            throw BuildError::decodingFailed(titles.value(i), info.filename, framesUnreadable());
        counts[size_t(i)] = *count;
    });
    return QList<qint64>(counts.begin(), counts.end());
}

QList<double> M4BBuilder::leadingSeconds(const QList<BuildUnit> &units, const BuildPlanner::Plan &plan,
                                         const QStringList &titles, std::stop_token stop) const
{
    std::vector<double> leading(size_t(units.size()), 0.0);
    if (plan.mode == ProcessingMode::transcode)
        return QList<double>(leading.begin(), leading.end());
    QList<int> probed;
    for (int i = 0; i < units.size(); ++i) {
        if (units[i].chapterLengths.size() < 2)
            continue;
        if (plan.mode == ProcessingMode::passthrough || plan.copiesFile(i))
            probed.append(i);
        else if (plan.target && plan.target->sampleRate > 0)
            leading[size_t(i)] = double(aacEncoderDelay) / plan.target->sampleRate;
    }
    ConcurrentLoop::run(int(probed.size()), AudioAnalyzer::defaultMaxConcurrent, stop, [&](int k, std::stop_token token) {
        const int i = probed[k];
        const AudioFileInfo &info = units[i].info;
        // The time of the first packet the demuxer delivers, which a copy passes on as the start.
        const QStringList arguments = {
            QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"),
            QStringLiteral("packet=pts_time"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"), FFArgument::path(info.url),
        };
        const QByteArray output = probeUnit(arguments, info, titles.value(i), QStringLiteral("Reading the start"), token);
        // "-0.023220" and, when the packet carries side data, a comma and nothing more.
        const QByteArray first = output.trimmed().split('\n').value(0).split(',').value(0);
        bool ok = false;
        const double start = first.toDouble(&ok);
        if (!ok || !std::isfinite(start))
            throw unitFailed(QStringLiteral("Reading the start"), info, titles.value(i),
                             QStringLiteral("The time of the first audio packet could not be read."));
        leading[size_t(i)] = std::max(0.0, -start);
    });
    return QList<double>(leading.begin(), leading.end());
}

QList<double> M4BBuilder::copy(const QList<AudioFileInfo> &infos, const QList<QUrl> &files, const QStringList &titles,
                               const ReaderArguments &reader, int sampleRate, const BookWriter &writer,
                               const UnitProgress &progress, std::stop_token stop) const
{
    // The counts the files store are read first; ffprobe counts only the files that store none.
    QList<qint64> counts;
    QList<qsizetype> uncounted;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const std::optional<qint64> stored = storedFrameCount(files[i]);
        counts.append(stored.value_or(0));
        if (!stored)
            uncounted.append(i);
    }
    if (!uncounted.isEmpty()) {
        QList<QUrl> someFiles;
        QList<AudioFileInfo> someInfos;
        QStringList someTitles;
        for (const qsizetype i : uncounted) {
            someFiles.append(files[i]);
            someInfos.append(infos[i]);
            someTitles.append(titles.value(i));
        }
        const QList<qint64> counted = frameCounts(someFiles, someInfos, someTitles, stop);
        for (qsizetype k = 0; k < uncounted.size(); ++k)
            counts[uncounted[k]] = counted[k];
    }
    throwIfCancelled(stop);

    const auto lengthsOf = [&](const QList<qint64> &frames) {
        QList<double> lengths;
        for (qsizetype i = 0; i < std::min(frames.size(), infos.size()); ++i)
            lengths.append(lengthOfFrames(frames[i], sampleRate > 0 ? sampleRate : infos[i].sampleRate));
        return lengths;
    };
    const QList<Delivery> deliveries = stream(infos, titles, writer(lengthsOf(counts)), reader, RawFormat::adts, progress, stop);
    // The frames that really went through, which differ from a stored count where an edit list
    // trims whole frames.
    QList<qint64> delivered;
    for (const Delivery &delivery : deliveries)
        delivered.append(delivery.aacFrames);
    return lengthsOf(delivered);
}

QList<double> M4BBuilder::passthrough(const QList<AudioFileInfo> &infos, const QStringList &titles,
                                      const BookWriter &writer, const UnitProgress &progress, std::stop_token stop) const
{
    QList<QUrl> files;
    for (const AudioFileInfo &info : infos)
        files.append(info.url);
    const ReaderArguments reader = [&files](int i) { return copyReaderArguments(files[i]); };
    return copy(infos, files, titles, reader, 0, writer, progress, stop);
}

QList<double> M4BBuilder::transcode(const QList<AudioFileInfo> &infos, const QStringList &titles,
                                    const QList<QStringList> &cuts, const EncodingSettings &settings,
                                    const QUrl &output, const UnitProgress &progress, std::stop_token stop) const
{
    const QString rate = QString::number(settings.sampleRate);
    const int channels = channelCount(settings.channels);
    const QString channelText = QString::number(channels);
    const QStringList writer = QStringList{
        QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"), rate, QStringLiteral("-ac"),
        channelText, QStringLiteral("-i"), QStringLiteral("pipe:0"),
    } + encoderArguments(settings) + QStringList{QStringLiteral("-f"), QStringLiteral("mp4"), FFArgument::path(output)};
    const ReaderArguments reader = [&](int i) {
        return cuts.value(i) + QStringList{
            QStringLiteral("-i"), FFArgument::path(infos[i].url), QStringLiteral("-map"), QStringLiteral("0:a:0"),
            QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-ar"), rate,
            QStringLiteral("-ac"), channelText, QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
            QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("pipe:1"),
        };
    };
    const QList<Delivery> deliveries = stream(infos, titles, writer, reader, RawFormat::pcm, progress, stop);

    QList<double> lengths;
    for (const Delivery &delivery : deliveries)
        lengths.append(double(delivery.bytes / (4 * channels)) / settings.sampleRate);
    return lengths;
}

QStringList M4BBuilder::adtsInputArguments()
{
    // With several inputs ffmpeg reads each on a thread of its own through a queue of packets, and
    // it pauses 10 ms whenever the queue is empty. The default queue of 8 packets runs empty all the
    // time on a pipe and slows the mux forty-fold; a deep one runs empty only while a reader starts.
    return {QStringLiteral("-f"), QStringLiteral("aac"), QStringLiteral("-thread_queue_size"),
            QStringLiteral("8192"), QStringLiteral("-i"), QStringLiteral("pipe:0")};
}

QStringList M4BBuilder::copyReaderArguments(const QUrl &file)
{
    return {
        QStringLiteral("-i"), FFArgument::path(file), QStringLiteral("-map"), QStringLiteral("0:a:0"),
        QStringLiteral("-c:a"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"),
        QStringLiteral("pipe:1"),
    };
}

double M4BBuilder::lengthOfFrames(qint64 frames, int sampleRate)
{
    return sampleRate > 0 ? double(frames * 1024) / sampleRate : 0;
}

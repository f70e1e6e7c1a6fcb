#include "AudioPipeline.h"

#include "build/AdtsFrameCounter.h"
#include "model/AppLogger.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "base/FileDescriptor.h"
#include "base/Pipe.h"
#include "tools/FFArgument.h"
#include "tools/SourceInput.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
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

// The pipeline of one call: one writer, the readers in input order, and the pipe between them.
class Pipeline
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
    QList<AudioPipeline::Delivery> runReaders()
    {
        QList<AudioPipeline::Delivery> deliveries;
        for (int i = 0; i < m_infos.size(); ++i) {
            throwIfCancelled(m_stop);
            while (m_nextToStart < m_infos.size() && m_nextToStart <= i + readersStartedAhead)
                m_ahead.push_back(startReader(m_nextToStart++));
            ReaderRun &current = *m_ahead.front();
            current.gate->open();
            // ADTS goes through user memory, where its frames are counted on the way.
            AdtsFrameCounter counter;
            if (!m_windows.isEmpty()) {
                deliveries.append(AudioPipeline::Delivery{relayWindow(current, m_windows[i], i), 0});
                m_ahead.pop_front();
                continue;
            }
            const qint64 moved = m_countFrames
                ? current.output.copyRest(m_input, size_t(pipeSize), [&](QByteArrayView bytes) { counter.consume(bytes); })
                : relay(current.output, m_input);
            current.output.reset();
            if (const std::exception_ptr failure = current.run->join()) {
                if (const std::optional<QString> details = AudioPipeline::failedDetails(failure))
                    throw DecodeFailure{i, *details};
                std::rethrow_exception(failure);
            }
            if (m_countFrames && (!counter.isComplete() || counter.frames() == 0))
                throw DecodeFailure{i, AudioPipeline::framesUnreadable()};
            deliveries.append(AudioPipeline::Delivery{moved, counter.frames()});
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

    void setWindows(const QList<AudioPipeline::Window> &windows) { m_windows = windows; }

private:
    // Passes on the reader's window and gives the bytes passed on. A reader whose window ends before
    // its output does is stopped there; one read to its end must have delivered its whole.
    qint64 relayWindow(ReaderRun &current, const AudioPipeline::Window &window, int index)
    {
        qint64 position = 0;
        int writeError = 0;
        const bool toTheEnd = window.end >= window.whole;
        current.output.readRest(size_t(pipeSize), [&](QByteArrayView bytes) {
            const qint64 from = std::clamp(window.begin - position, qint64(0), qint64(bytes.size()));
            const qint64 to = std::clamp(window.end - position, qint64(0), qint64(bytes.size()));
            position += bytes.size();
            if (to > from)
                writeError = m_input.writeAll(bytes.sliced(from, to - from));
            return writeError == 0 && (toTheEnd || position < window.end);
        });
        if (writeError != 0)
            throwSystemError(writeError, "write");
        current.output.reset();
        const std::exception_ptr failure = toTheEnd || position < window.end ? current.run->join() : current.run->kill();
        if (failure && (toTheEnd || position < window.end)) {
            if (const std::optional<QString> details = AudioPipeline::failedDetails(failure))
                throw DecodeFailure{index, *details};
            std::rethrow_exception(failure);
        }
        // A file that changed has failed its reader above, through the check of its stamp; a count
        // that differs says only that the count was wrong.
        if (position < window.end || (toTheEnd && position != window.whole))
            throw AudioPipeline::CountNotReproduced();
        return std::min(position, window.end) - std::min(position, window.begin);
    }

    std::unique_ptr<ReaderRun> startReader(int index)
    {
        Pipe pipe = Pipe::create();
        widen(pipe.writeEnd);
        auto reader = std::make_unique<ReaderRun>();
        reader->output = std::move(pipe.readEnd);
        reader->gate = std::make_unique<ProgressGate>(index, m_progress);
        ProgressGate *gate = reader->gate.get();
        const double done = m_done[index];
        const AudioFileInfo &info = m_infos[index];
        const double duration = info.duration;
        const double total = m_total;
        QStringList arguments = m_reader(index);
        const bool readsSource = AudioPipeline::readsSource(arguments, info);
        if (readsSource)
            arguments = SourceInput::bind(arguments, info.url);
        reader->run = std::make_unique<BackgroundRun>(
            m_tools.ffmpeg(arguments),
            [output = std::move(pipe.writeEnd), gate, index, readsSource, source = info.url, stamp = info.stamp, done,
             duration, total, stop = m_stop](FFmpegProcess &process) mutable {
                // Closed when the run has ended, however it ended: that ends the reader's pipe.
                const FileDescriptor writeEnd = std::move(output);
                const auto onProgress = [&](const FFmpegProgress &report) {
                    gate->report((done + std::min(duration, std::max(0.0, report.outTime.value_or(0.0)))) / total);
                };
                try {
                    std::optional<SourceFile> opened;
                    if (readsSource) {
                        opened.emplace(SourceFile::open(source, stamp));
                        process.readFrom(*opened);
                    }
                    process.run({}, StandardOutput::handle(writeEnd.get()), onProgress, stop);
                } catch (const SourceFile::Refused &refused) {
                    throw DecodeFailure{index, refused.description()};
                }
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
    QList<AudioPipeline::Window> m_windows;
    // Declared after the writer so that its readers go first.
    std::deque<std::unique_ptr<ReaderRun>> m_ahead;
};

} // namespace

AudioPipeline::AudioPipeline(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

QList<AudioPipeline::Delivery> AudioPipeline::stream(const QList<UnitRecord> &units, const QStringList &writer,
                                                     const ReaderArguments &reader,
                                                     RawFormat format, const Progress &progress,
                                                     std::stop_token stop, const QList<Window> &windows) const
{
    const QList<AudioFileInfo> infos = UnitRecord::infos(units);
    Pipeline pipeline(tools, infos, reader, format == RawFormat::adts, progress, stop);
    pipeline.setWindows(windows);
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
    // The writer is never killed for a reader's failure: it gets the end of its input. A reader's
    // own failure comes first, as the writer may then fail on a stream it cut short (no input at
    // all when the first source is gone); a reader fails for the writer's sake only when the
    // writer has gone, which the relay meets first, and the writer's verdict then comes first.
    const std::exception_ptr writerFailure = pipeline.finishWriter();
    try {
        std::rethrow_exception(error);
    } catch (const DecodeFailure &failure) {
        const UnitRecord &unit = units[failure.index];
        throw unitFailed(QStringLiteral("Reading"), unit.info(), unit.title, failure.details);
    } catch (...) {
    }
    if (const std::optional<QString> details = failedDetails(writerFailure))
        throw BuildError::encodingFailed(*details);
    std::rethrow_exception(error);
}

std::optional<QString> AudioPipeline::failedDetails(const std::exception_ptr &error)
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

BuildError AudioPipeline::unitFailed(const QString &what, const AudioFileInfo &info, const QString &title,
                                     const QString &details)
{
    AppLogger::shared().error(what + QStringLiteral(" failed for ") + info.url.toLocalFile() + QStringLiteral(": ") + details);
    return BuildError::decodingFailed(title, info.filename, details);
}

bool AudioPipeline::readsSource(const QStringList &arguments, const AudioFileInfo &info)
{
    return arguments.contains(FFArgument::path(info.url));
}

std::optional<SourceFile> AudioPipeline::sourceFor(const QString &what, const QStringList &arguments,
                                                   const AudioFileInfo &info, const QString &title)
{
    if (!readsSource(arguments, info))
        return std::nullopt;
    try {
        return SourceFile::open(info.url, info.stamp);
    } catch (const SourceFile::Refused &refused) {
        throw unitFailed(what, info, title, refused.description());
    }
}

QString AudioPipeline::fileChanged()
{
    return SourceFile::Refused::changed().description();
}

QString AudioPipeline::framesUnreadable()
{
    return QStringLiteral("The number of AAC frames could not be read.");
}

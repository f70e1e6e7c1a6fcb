/*
 * Runs one tool to its end and turns the outcome into a result or an error. run() first chooses
 * what each source lends, the file or a copy without pictures, then spawns the child with those
 * descriptors inherited. StreamPump drains the child's streams on the calling thread, feeding
 * LogReader, until both close; only then is the child waited for. Cancellation may come from
 * another thread, so the child's pid, its exit and the request to end it are shared under m_lock.
 */
#include "FFmpegProcess.h"

#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "FFmpegProgressParser.h"
#include "SourceInput.h"
#include "base/HeldFolder.h"
#include "base/Pipe.h"
#include "base/ProcessSpawn.h"
#include "tools/CoverlessCopy.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <optional>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Runs once per process before the first child: a write to a pipe whose reader has gone must fail
// with EPIPE rather than kill the application, and descriptors 0 to 2 must be open so that no pipe
// we make lands on them and gets overwritten by the child's dup2 of another stream.
void prepareProcessOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::signal(SIGPIPE, SIG_IGN);
        // open() returns the lowest free number, so going upwards puts each replacement exactly in
        // the gap just found.
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
                ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    });
}

FileDescriptor openNullDevice(int flags)
{
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::system_category(), "/dev/null");
    return FileDescriptor(fd);
}

QString systemMessage(int error)
{
    return QString::fromStdString(std::system_category().message(error));
}

// Splits standard error into lines, hands progress lines to the parser and keeps the last lines of
// everything else.
class LogReader
{
public:
    explicit LogReader(const FFmpegProcess::ProgressHandler &onProgress) : m_onProgress(onProgress) {}

    void append(const char *data, size_t size)
    {
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != '\n')
                continue;
            // A line that lies whole in one read is passed on without copying; m_pending serves
            // only lines cut between reads. Reads of "fra" and "me=1\nsp" give the line "frame=1"
            // and leave "sp" waiting.
            if (m_pending.isEmpty()) {
                takeLine(QByteArrayView(data + start, qsizetype(i - start)));
            } else {
                m_pending.append(data + start, qsizetype(i - start));
                takeLine(m_pending);
                m_pending.clear();
            }
            start = i + 1;
        }
        m_pending.append(data + start, qsizetype(size - start));
    }

    void finish()
    {
        // The last line may lack its newline, often the very message that explains a failure.
        if (!m_pending.isEmpty())
            takeLine(m_pending);
        m_pending.clear();
    }

    void appendReadError(int error)
    {
        keep(QStringLiteral("<stderr read error: %1>").arg(systemMessage(error)), false);
    }

    QString tail() const
    {
        QString joined;
        for (const QString &line : m_kept) {
            if (!joined.isEmpty())
                joined += u'\n';
            joined += line;
        }
        return joined;
    }

private:
    void takeLine(QByteArrayView line)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            return;
        if (FFmpegProgressParser::isProgressLine(line)) {
            const auto progress = m_parser.consume(QString::fromUtf8(line));
            // The parser may take several lines before it has a progress value, so most handler
            // calls wait for a later line.
            if (progress && m_onProgress)
                m_onProgress(*progress);
            return;
        }
        keep(QString::fromUtf8(line), true);
    }

    void keep(QString line, bool trim)
    {
        m_kept.push_back(std::move(line));
        // Only log lines trim. A read-error note is added on top of a full tail without pushing
        // out a line.
        while (trim && m_kept.size() > size_t(FFmpegProcess::logTailLines))
            m_kept.pop_front();
    }

    // A reference, so the handler must outlive this reader; in run() it is the caller's argument.
    const FFmpegProcess::ProgressHandler &m_onProgress;
    FFmpegProgressParser m_parser;
    QByteArray m_pending;
    std::deque<QString> m_kept;
};

// Reads the child's standard error (and its standard output when captured) together until both
// reach their end, so the child never stalls on a full pipe.
class StreamPump
{
public:
    using Clock = std::chrono::steady_clock;

    // Past `limit` bytes of output (when not negative) the output is dropped and closed and
    // `onLimitPassed` is called once.
    StreamPump(FileDescriptor output, FileDescriptor error, LogReader &log, qint64 limit,
               std::function<void()> onLimitPassed)
        : m_output(std::move(output)), m_error(std::move(error)), m_log(log), m_limit(limit)
        , m_onLimitPassed(std::move(onLimitPassed))
    {
    }

    // Past `deadline`, `onDeadline` runs once (it kills the child, which ends both streams).
    void setDeadline(Clock::time_point deadline, std::function<void()> onDeadline)
    {
        m_deadline = deadline;
        m_onDeadline = std::move(onDeadline);
    }

    bool limitPassed() const noexcept { return m_limitPassed; }

    QByteArray run()
    {
        std::vector<char> buffer(64 * 1024);
        // Closing a descriptor is what marks its stream as done, and closed ones are left out of
        // the next poll.
        while (m_output.isValid() || m_error.isValid()) {
            pollfd fds[2];
            nfds_t count = 0;
            if (m_output.isValid())
                fds[count++] = pollfd{m_output.get(), POLLIN, 0};
            if (m_error.isValid())
                fds[count++] = pollfd{m_error.get(), POLLIN, 0};
            if (::poll(fds, count, pollTimeout()) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (nfds_t i = 0; i < count; ++i) {
                // Any event leads to a read, including a hang-up or an error with no data, since
                // read() is what tells the end or the error apart.
                if (fds[i].revents == 0)
                    continue;
                if (fds[i].fd == m_output.get())
                    readOutput(buffer);
                else
                    readError(buffer);
            }
        }
        m_log.finish();
        // Partial output from a failed read is never returned as if it were complete.
        return m_outputFailed ? QByteArray() : m_captured;
    }

private:
    int pollTimeout()
    {
        // The handler doubles as the flag that a deadline is still pending; -1 lets poll wait
        // without limit.
        if (!m_onDeadline)
            return -1;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - Clock::now());
        // The cap keeps the value within poll's int. With 90 seconds left, poll waits 60, returns
        // with no events, and the next round waits the other 30.
        if (left.count() > 0)
            return int(std::min<qint64>(left.count(), 60'000));
        // The handler is emptied before it is called, so it cannot run twice. The kill then closes
        // the pipes, which wakes the endless poll that follows.
        std::exchange(m_onDeadline, {})();
        return -1;
    }

    // A read error on standard output gives empty output. The stream is still drained so the child
    // can finish; a second error in a row means the descriptor is unusable, and closing it is then
    // the only way not to leave the child blocked on a full pipe.
    void readOutput(std::vector<char> &buffer)
    {
        const ssize_t n = ::read(m_output.get(), buffer.data(), buffer.size());
        if (n > 0) {
            m_outputErrorInARow = false;
            // Tested before appending, so m_captured never grows past the limit. With a limit of
            // 100 and 90 bytes held, 10 more are kept, while 20 more drop everything.
            if (m_limit >= 0 && m_captured.size() + n > m_limit) {
                passLimit();
                return;
            }
            if (!m_outputFailed)
                m_captured.append(buffer.data(), n);
        } else if (n == 0) {
            m_output.reset();
        } else if (errno != EINTR && errno != EAGAIN) {
            m_outputFailed = true;
            m_captured.clear();
            // A successful read in between clears this flag, so only two errors with no data
            // between them close the stream.
            if (std::exchange(m_outputErrorInARow, true))
                m_output.reset();
        }
    }

    void passLimit()
    {
        m_limitPassed = true;
        // Assigning a new array frees the memory at once. Standard error stays open, so the log is
        // still read until the killed child's end of it closes.
        m_captured = QByteArray();
        m_output.reset();
        m_onLimitPassed();
    }

    // After a read error the rest of standard error is read and discarded; the log keeps a note.
    void readError(std::vector<char> &buffer)
    {
        const ssize_t n = ::read(m_error.get(), buffer.data(), buffer.size());
        if (n > 0) {
            m_errorErrorInARow = false;
            if (!m_errorFailed)
                m_log.append(buffer.data(), size_t(n));
        } else if (n == 0) {
            m_error.reset();
        } else if (errno != EINTR && errno != EAGAIN) {
            if (!m_errorFailed) {
                m_log.finish();
                m_log.appendReadError(errno);
                m_errorFailed = true;
            }
            if (std::exchange(m_errorErrorInARow, true))
                m_error.reset();
        }
    }

    FileDescriptor m_output;
    FileDescriptor m_error;
    LogReader &m_log;
    std::optional<Clock::time_point> m_deadline;
    std::function<void()> m_onDeadline;
    const qint64 m_limit;
    const std::function<void()> m_onLimitPassed;
    QByteArray m_captured;
    bool m_limitPassed = false;
    bool m_outputFailed = false;
    bool m_outputErrorInARow = false;
    bool m_errorFailed = false;
    bool m_errorErrorInARow = false;
};

} // namespace

FFmpegProcess::FFmpegProcess(const QUrl &executable, const QStringList &arguments)
    : m_executable(executable)
    , m_arguments(arguments)
{
    prepareProcessOnce();
}

FFmpegProcess::Result FFmpegProcess::run(FileDescriptor standardInput, StandardOutput standardOutput,
                                         const ProgressHandler &onProgress, std::stop_token stop)
{
    throwIfCancelled(stop);
    // Before any pipe or child exists, because making a copy can take long or fail.
    const bool picturesLeftOut = lendSources();

    Pipe errorPipe = Pipe::create();
    Pipe outputPipe;
    FileDescriptor nullInput;
    FileDescriptor nullOutput;
    if (!standardInput.isValid())
        nullInput = openNullDevice(O_RDONLY);
    int output = standardOutput.fd();
    if (standardOutput.kind() == StandardOutput::Kind::capture) {
        outputPipe = Pipe::create();
        output = outputPipe.writeEnd.get();
    } else if (standardOutput.kind() == StandardOutput::Kind::discard) {
        nullOutput = openNullDevice(O_WRONLY);
        output = nullOutput.get();
    }
    const int input = standardInput.isValid() ? standardInput.get() : nullInput.get();

    // If stop was already requested, terminate() runs right here, before there is a pid; it then
    // only records the request.
    std::stop_callback onCancel(stop, [this] { terminate(); });

    const pid_t pid = spawn(input, output, errorPipe.writeEnd.get());

    // Only the child holds these ends now, so the reads below end when it closes its streams.
    standardInput.reset();
    outputPipe.writeEnd.reset();
    errorPipe.writeEnd.reset();
    nullInput.reset();
    nullOutput.reset();

    {
        std::lock_guard lock(m_lock);
        m_pid = pid;
        // Catches a cancellation that came between the callback's registration and this point,
        // when terminate() had no pid to signal.
        if (m_terminationRequested)
            killChildLocked();
    }

    LogReader log(onProgress);
    StreamPump pump(std::move(outputPipe.readEnd), std::move(errorPipe.readEnd), log, standardOutput.limit(), [this] {
        std::lock_guard lock(m_lock);
        killChildLocked();
    });
    bool timedOut = false;
    if (m_timeLimit.count() > 0) {
        pump.setDeadline(StreamPump::Clock::now() + m_timeLimit, [&] {
            timedOut = true;
            killForTimeLimit();
        });
    }
    const QByteArray captured = pump.run();
    const Exit exit = waitForExit(pid);

    // The order of these checks decides what is reported. Cancellation, the time limit and the
    // output limit all end the child with SIGKILL, so each must be tested before the signal. A
    // changed source comes before the tool's own errors, since it may be their cause.
    if (stop.stop_requested() || terminationRequested())
        throw CancellationError();
    requireSourcesUnchanged();
    const QString tail = namedSources(log.tail());
    if (timedOut)
        throw FFmpegError::timedOut(std::chrono::ceil<std::chrono::seconds>(m_timeLimit).count(), tail);
    if (pump.limitPassed())
        throw FFmpegError::outputTooLarge(standardOutput.limit(), tail);
    if (exit.signal != 0)
        throw FFmpegError::killedBySignal(exit.signal, tail);
    if (exit.exitCode != 0)
        throw FFmpegError::failed(exit.exitCode, tail);
    return Result{captured, tail, picturesLeftOut};
}

pid_t FFmpegProcess::spawn(int input, int output, int error)
{
    const QByteArray path = QFile::encodeName(m_executable.toLocalFile());
    std::vector<int> inherited;
    // The sources come first and in order, and childArguments() adds folders after them, so a
    // source's position in m_sources fixes its descriptor number in the child.
    for (const Lent &lent : m_sources)
        inherited.push_back(lent.copy ? lent.copy->get() : lent.source->descriptor().get());
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(m_arguments.size()) + 1);
    // By convention the first argument is the program itself.
    encoded.push_back(path);
    // Has to run before the spawn, as it also adds the folders it meets to `inherited`.
    for (const QString &argument : childArguments(inherited))
        encoded.push_back(argument.toUtf8());
    try {
        return ProcessSpawn::spawn(path, encoded, input, output, error, inherited);
    } catch (const std::system_error &failure) {
        throw FFmpegError::launchFailed(systemMessage(failure.code().value()));
    }
}

QStringList FFmpegProcess::childArguments(std::vector<int> &inherited)
{
    QStringList arguments = m_arguments;
    for (QString &argument : arguments) {
        const std::optional<int> folder = HeldFolder::folderOf(argument);
        if (!folder)
            continue;
        // Several arguments may lie in one folder, which is then lent once and shares one number.
        auto lent = std::find_if(m_folders.begin(), m_folders.end(),
                                 [&](const LentFolder &known) { return known.folder == *folder; });
        if (lent == m_folders.end()) {
            // Numbers follow positions in `inherited`: with two sources, the first folder becomes
            // firstInherited + 2. It must therefore be computed before the folder is pushed.
            const int childFolder = ProcessSpawn::firstInherited + int(inherited.size());
            lent = m_folders.insert(m_folders.end(), LentFolder{*folder, childFolder, HeldFolder::location(*folder)});
            inherited.push_back(*folder);
        }
        argument = HeldFolder::through(argument, lent->childFolder);
    }
    return arguments;
}

QString FFmpegProcess::namedSources(const QString &log) const
{
    QString named = log;
    // The child saw folders only through its own descriptor numbers, which mean nothing to a
    // reader of the log, so each is put back as the folder's location. A folder whose location is
    // unknown keeps the child's path.
    for (const LentFolder &lent : m_folders) {
        if (!lent.location.isEmpty())
            named.replace(HeldFolder::path(lent.childFolder, QString()), lent.location + u'/');
    }
    QList<QUrl> sources;
    for (const Lent &lent : m_sources)
        sources.append(lent.source->url());
    return SourceInput::withFileNames(named, sources);
}

void FFmpegProcess::requireSourcesUnchanged() const
{
    for (const Lent &lent : m_sources)
        lent.source->requireUnchanged();
}

bool FFmpegProcess::lendSources()
{
    bool leftOut = false;
    for (Lent &lent : m_sources) {
        // A source that already has a copy keeps it.
        if (m_largestPicture == everyPicture || lent.copy)
            continue;
        const CoverlessPlan plan = CoverlessCopy::plan(*lent.source);
        // Pictures up to the limit are harmless to the tool's memory bound, so the source itself
        // is lent. An empty plan counts 0 bytes.
        if (plan.pictureBytes <= m_largestPicture)
            continue;
        try {
            lent.copy = CoverlessCopy::shared(*lent.source, plan, CoverlessCopy::folder);
        } catch (const std::system_error &failure) {
            // Keeps the system's error code while giving the failure as a refusal of the source.
            throw SourceFile::Refused::system(failure.code().value(),
                                              QStringLiteral("The pictures the file holds are too large to read, and "
                                                             "no copy without them could be made: ")
                                                  + QString::fromLocal8Bit(failure.what()));
        }
        // A copy that drops only other attachments does not count, since no video stream goes
        // missing from what the tool reports.
        leftOut = leftOut || plan.picture;
    }
    return leftOut;
}

FFmpegProcess::Exit FFmpegProcess::waitForExit(pid_t pid)
{
    // Wait without reaping first: while the child is an unreaped zombie its pid cannot be reused,
    // so terminate() may still signal it safely. Only then mark it gone and reap it.
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            return {};
    }
    {
        // Taking the lock means that a kill either finishes before this point, while the pid is
        // still the child's, or sees m_exited and does nothing.
        std::lock_guard lock(m_lock);
        m_exited = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    if (WIFEXITED(status))
        return {WEXITSTATUS(status), 0};
    // The signal fills both fields, so run() has to look at `signal` before `exitCode`.
    if (WIFSIGNALED(status))
        return {WTERMSIG(status), WTERMSIG(status)};
    return {};
}

void FFmpegProcess::terminate()
{
    std::lock_guard lock(m_lock);
    // The request is recorded even when no child runs yet, for run() to find after spawning; later
    // calls do nothing.
    if (std::exchange(m_terminationRequested, true))
        return;
    killChildLocked();
}

void FFmpegProcess::killChildLocked()
{
    // A negative pid signals the whole process group, reaching helpers the child started, and
    // needs the child to lead its group. The test for a pid above 0 matters, because kill(0) would
    // hit this application's own group.
    if (m_pid > 0 && !m_exited)
        ::kill(-m_pid, SIGKILL);
}

// Leaves m_terminationRequested alone, so that run() reports a time limit and not a cancellation.
void FFmpegProcess::killForTimeLimit()
{
    std::lock_guard lock(m_lock);
    killChildLocked();
}

bool FFmpegProcess::terminationRequested()
{
    std::lock_guard lock(m_lock);
    return m_terminationRequested;
}

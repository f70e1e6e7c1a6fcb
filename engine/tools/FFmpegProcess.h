#pragma once

#include "FFmpegProgress.h"
#include "base/FileDescriptor.h"
#include "base/SourceFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <sys/types.h>
#include <vector>

// One run of one tool as a child process. Created by FFmpegTools, started exactly once with run(),
// which blocks the calling thread until the child has ended and both of its output streams have
// been read to the end. terminate() and the stop token may end the run from any thread.
class FFmpegProcess
{
public:
    // Where the child's standard output goes.
    class StandardOutput
    {
    public:
        enum class Kind { handle, capture, discard };

        // The given descriptor, typically the write end of a pipe another tool reads. The caller
        // keeps it and closes it.
        static StandardOutput handle(int fd) { return StandardOutput(Kind::handle, fd); }
        // A pipe read to its end into Result::standardOutput. Past `limit` bytes the reading stops,
        // the child is killed and the run throws FFmpegError::outputTooLarge.
        static StandardOutput capture(qint64 limit = unlimited) { return StandardOutput(Kind::capture, -1, limit); }
        // The null device.
        static StandardOutput discard() { return StandardOutput(Kind::discard, -1); }

        Kind kind() const noexcept { return m_kind; }
        int fd() const noexcept { return m_fd; }
        qint64 limit() const noexcept { return m_limit; }

    private:
        static constexpr qint64 unlimited = -1;

        StandardOutput(Kind kind, int fd, qint64 limit = unlimited) : m_kind(kind), m_fd(fd), m_limit(limit) {}
        Kind m_kind;
        int m_fd;
        qint64 m_limit;
    };

    struct Result
    {
        QByteArray standardOutput; // empty unless the output was captured
        QString log;               // the last 200 log lines of standard error, joined by "\n"
        // Whether the child read a source through a copy without attached pictures that its file holds.
        bool picturesLeftOut = false;

        bool operator==(const Result &) const = default;
    };

    // Called on the thread that runs the tool, once per completed progress block, in order.
    using ProgressHandler = std::function<void(const FFmpegProgress &)>;

    static constexpr int logTailLines = 200;

    FFmpegProcess(const QUrl &executable, const QStringList &arguments);
    FFmpegProcess(const FFmpegProcess &) = delete;
    FFmpegProcess &operator=(const FFmpegProcess &) = delete;

    const QUrl &executable() const noexcept { return m_executable; }
    const QStringList &arguments() const noexcept { return m_arguments; }

    // `standardInput`, when valid, is the read end of a pipe whose write end the caller feeds and
    // closes; the run takes it over and closes it. Throws CancellationError when stopped or
    // terminated, FFmpegError::launchFailed when the child cannot start, FFmpegError::failed when
    // it ends with a status other than 0 or by a signal (FFmpegError::killedBySignal),
    // FFmpegError::outputTooLarge when it wrote more than the capture's limit, and
    // SourceFile::Refused when a source it read changed (see readFrom()) or could not be lent
    // without its pictures.
    Result run(FileDescriptor standardInput = {},
               StandardOutput standardOutput = StandardOutput::capture(),
               const ProgressHandler &onProgress = {},
               std::stop_token stop = {});

    // Lets the child read `source` through a descriptor of its own, 3 for the first source lent and
    // up from there (SourceInput::name names it); the source must stay open until run() returns.
    // The log and the errors name it by its own file's name.
    // A source whose attached pictures together pass the largest picture is lent as a copy without
    // them (CoverlessCopy::shared()), made as the run starts; one that cannot be made throws
    // SourceFile::Refused (system). Either way the file checked is the source's own.
    // A run during which a source changed throws SourceFile::Refused (changed) once the child has
    // ended, ahead of the tool's own failure, which a file cut short under it may cause.
    void readFrom(const SourceFile &source) { m_sources.push_back(Lent{&source, {}}); }

    // The most bytes of attached pictures a source lent to the child may hold; none by default.
    void setLargestPicture(qint64 bytes) { m_largestPicture = bytes; }
    qint64 largestPicture() const noexcept { return m_largestPicture; }
    static constexpr qint64 everyPicture = std::numeric_limits<qint64>::max();

    // An argument that names a file through a folder this process holds open (HeldFolder), by
    // itself or after "file:", names it to the child through that folder too: the child inherits
    // the folder's descriptor after the sources, and the log names the file where it is.

    // A run still going after `limit` is killed and fails (FFmpegError::timedOut). None by default.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    std::chrono::milliseconds timeLimit() const noexcept { return m_timeLimit; }

    // Ends the run from any thread: the child is killed at once, or right after it starts.
    // Only the first call acts.
    void terminate();

private:
    pid_t spawn(int input, int output, int error);
    // The arguments as the child names them, and the descriptors it inherits: the sources', then
    // those of the folders the arguments name files through.
    QStringList childArguments(std::vector<int> &inherited);
    // Makes the copies of the sources whose pictures pass the largest picture; gives whether any was.
    bool lendSources();
    void requireSourcesUnchanged() const;
    // The log with each lent source named by its own file's name, and each file in a lent folder by
    // where it is.
    QString namedSources(const QString &log) const;
    void killChildLocked();
    void killForTimeLimit();
    bool terminationRequested();
    struct Exit
    {
        qint32 exitCode = -1; // -1 when the status was never received
        qint32 signal = 0;
    };
    Exit waitForExit(pid_t pid);

    const QUrl m_executable;
    const QStringList m_arguments;
    std::chrono::milliseconds m_timeLimit{0};
    // The folders the child reaches files through: its descriptor there, and where the folder is.
    struct LentFolder
    {
        int folder = -1;
        int childFolder = -1;
        QString location;
    };
    std::vector<LentFolder> m_folders;
    struct Lent
    {
        const SourceFile *source;
        // A copy of the source without its pictures, which the child reads instead.
        std::shared_ptr<const FileDescriptor> copy;
    };
    std::vector<Lent> m_sources;
    qint64 m_largestPicture = everyPicture;

    std::mutex m_lock;
    bool m_terminationRequested = false; // guarded by m_lock; set once, never cleared
    pid_t m_pid = -1;                    // guarded by m_lock
    bool m_exited = false;               // guarded by m_lock; the pid may be reused from then on
};

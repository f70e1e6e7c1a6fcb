#pragma once

#include <QString>
#include <exception>
#include <string>

// A tool run that could not start, that ended with a status other than 0 or by a signal, or that
// wrote more than its caller would read.
class FFmpegError : public std::exception
{
public:
    enum class Kind { launchFailed, failed, outputTooLarge };

    // `description` is the system's reason the child could not be started.
    static FFmpegError launchFailed(const QString &description);
    // `details` is the tool's log tail.
    static FFmpegError failed(qint32 exitCode, const QString &details);
    // A child ended by a signal is a failed run too, told apart by signal(): its details end with a
    // line naming the signal, and its exit code is the signal's number.
    static FFmpegError killedBySignal(qint32 signal, const QString &logTail);
    // A run killed because it passed its time limit: a failed run whose details end with a line
    // saying so.
    static FFmpegError timedOut(qint64 seconds, const QString &logTail);
    // The child wrote more than `limit` bytes to the captured output and was killed for it.
    static FFmpegError outputTooLarge(qint64 limit, const QString &logTail);

    Kind kind() const noexcept { return m_kind; }
    qint32 exitCode() const noexcept { return m_exitCode; }
    // The signal that ended the child; 0 when it exited by itself.
    qint32 signal() const noexcept { return m_signal; }
    // The launch failure's description, or the failed run's log tail.
    const QString &details() const noexcept { return m_details; }

    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const FFmpegError &other) const
    {
        return m_kind == other.m_kind && m_exitCode == other.m_exitCode && m_signal == other.m_signal
            && m_details == other.m_details;
    }

private:
    FFmpegError(Kind kind, qint32 exitCode, qint32 signal, const QString &details);
    QString summary() const;

    Kind m_kind;
    qint32 m_exitCode;
    qint32 m_signal;
    QString m_details;
    std::string m_what;
};

/*
 * Builds the errors for a run that could not start, failed, was killed, ran too long or wrote too
 * much. The factories place their own explanatory line after the log tail, or use it alone when
 * the tail is empty. The constructor then stores the summary as the what() text.
 */
#include "FFmpegError.h"

#include <csignal>
#include <string.h>

namespace {

// "SIGSEGV"; the number alone for a signal the C library has no name for (a real-time signal).
QString signalName(qint32 signal)
{
    const char *abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(signal);
}

} // namespace

FFmpegError::FFmpegError(Kind kind, qint32 exitCode, qint32 signal, const QString &details)
    : m_kind(kind)
    , m_exitCode(exitCode)
    , m_signal(signal)
    , m_details(details)
{
    // summary() reads the other members, so it can run only after they are initialised.
    m_what = summary().toStdString();
}

QString FFmpegError::summary() const
{
    switch (m_kind) {
    case Kind::launchFailed:
        return QStringLiteral("launchFailed: %1").arg(m_details);
    case Kind::failed:
        // A non-zero signal takes precedence, and the exit code is then left out of the text.
        return m_signal != 0 ? QStringLiteral("failed (signal %1): %2").arg(m_signal).arg(m_details)
                             : QStringLiteral("failed (exit code %1): %2").arg(m_exitCode).arg(m_details);
    case Kind::outputTooLarge:
        return QStringLiteral("outputTooLarge: %1").arg(m_details);
    }
    return {};
}

FFmpegError FFmpegError::launchFailed(const QString &description)
{
    return FFmpegError(Kind::launchFailed, 0, 0, description);
}

FFmpegError FFmpegError::failed(qint32 exitCode, const QString &details)
{
    return FFmpegError(Kind::failed, exitCode, 0, details);
}

FFmpegError FFmpegError::killedBySignal(qint32 signal, const QString &logTail)
{
    const QString line = QStringLiteral("Killed by signal %1 (%2)").arg(signal).arg(signalName(signal));
    // The signal number also fills the exit code, so exitCode is not 0 for a killed process.
    return FFmpegError(Kind::failed, signal, signal, logTail.isEmpty() ? line : logTail + u'\n' + line);
}

FFmpegError FFmpegError::timedOut(qint64 seconds, const QString &logTail)
{
    const QString line = QStringLiteral("Stopped after %1 s without finishing").arg(seconds);
    // A timeout is recorded as a SIGKILL death and only the details tell the two apart: 30 seconds
    // with an empty log gives "failed (signal 9): Stopped after 30 s without finishing".
    return FFmpegError(Kind::failed, SIGKILL, SIGKILL, logTail.isEmpty() ? line : logTail + u'\n' + line);
}

FFmpegError FFmpegError::outputTooLarge(qint64 limit, const QString &logTail)
{
    const QString line = QStringLiteral("The output passed %1 bytes").arg(limit);
    return FFmpegError(Kind::outputTooLarge, 0, 0, logTail.isEmpty() ? line : logTail + u'\n' + line);
}

/*
 * Composes the message once, in the constructor, so the factories only choose the kind. A failed
 * launch stores exit code 0, which its message leaves out.
 */
#include "FFmpegError.h"

FFmpegError::FFmpegError(Kind kind, qint32 exitCode, const QString &details)
    : m_kind(kind)
    , m_exitCode(exitCode)
    , m_details(details)
{
    const QString summary = kind == Kind::launchFailed
        ? QStringLiteral("launchFailed: %1").arg(details)
        : QStringLiteral("failed (exit code %1): %2").arg(exitCode).arg(details);
    m_what = summary.toStdString();
}

FFmpegError FFmpegError::launchFailed(const QString &description)
{
    return FFmpegError(Kind::launchFailed, 0, description);
}

FFmpegError FFmpegError::failed(qint32 exitCode, const QString &details)
{
    return FFmpegError(Kind::failed, exitCode, details);
}

#include "AppDelegate.h"

#include "state/AppState.h"
#include "desktop/LocalFileURL.h"
#include "build/PartialFiles.h"
#include "model/AppLogger.h"
#include "support/SupportStore.h"

#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <unistd.h>

namespace {

// The scheme and the host exactly as written: QUrl would lower-case and decode them. Splits as
// RFC 3986's appendix B does; the host is the authority without user information and port.
struct WrittenURL
{
    std::optional<QString> scheme;
    std::optional<QString> host;

    static WrittenURL of(const QString &text)
    {
        static const QRegularExpression pattern(QStringLiteral("^(([^:/?#]+):)?(//([^/?#]*))?"));
        const QRegularExpressionMatch match = pattern.match(text);
        WrittenURL url;
        if (match.hasCaptured(2))
            url.scheme = match.captured(2);
        if (match.hasCaptured(4)) {
            QString authority = match.captured(4);
            authority = authority.mid(authority.lastIndexOf(u'@') + 1);
            static const QRegularExpression port(QStringLiteral(":[0-9]*$"));
            if (!authority.startsWith(u'[') || authority.contains(QLatin1String("]:")))
                authority.remove(port);
            url.host = authority;
        }
        return url;
    }
};

const QString ownScheme = QStringLiteral("marlowen");

QUrl fileURL(const QString &text)
{
    if (text.startsWith(u'/'))
        return QUrl::fromLocalFile(text);
    const QUrl url(text);
    return LocalFileURL::of(url).value_or(url);
}

// The system reads a path only up to a NUL, so a text that holds one, as it stands or, in anything
// but a plain path, percent-encoded, names one file and would open another (or, in a URL's scheme
// or host, be read as a URL of another kind).
bool holdsNul(const QString &text)
{
    if (text.contains(QChar(0)))
        return true;
    return !text.startsWith(u'/') && QByteArray::fromPercentEncoding(text.toUtf8()).contains('\0');
}

} // namespace

QFuture<void> AppDelegate::attach(AppState *state, SupportStore *support)
{
    m_state = state;
    m_support = support;
    state->buildSession()->setOnBuildSucceeded([support = QPointer<SupportStore>(support)] {
        if (support)
            support->recordSuccessfulBuild();
    });
    if (m_pendingURLs.isEmpty())
        return QtFuture::makeReadyFuture();
    return open(std::exchange(m_pendingURLs, {}));
}

QFuture<void> AppDelegate::open(const QStringList &urls)
{
    if (!m_state || !m_support) {
        m_pendingURLs.append(urls);
        return QtFuture::makeReadyFuture();
    }
    QList<QUrl> files;
    for (const QString &text : urls) {
        if (holdsNul(text)) {
            AppLogger::shared().warning(QStringLiteral("Cannot import ") + text
                                        + QStringLiteral(": its name holds a NUL character"));
            continue;
        }
        const WrittenURL url = WrittenURL::of(text);
        if (!url.scheme || url.scheme->compare(ownScheme, Qt::CaseInsensitive) != 0) {
            files.append(fileURL(text));
            continue;
        }
        // Only the exact form confirms; the scheme in other letters is ours all the same, so it is
        // no file to import either.
        if (*url.scheme != ownScheme || url.host != QStringLiteral("supported"))
            continue;
        AppLogger::shared().info(QStringLiteral("Support payment confirmed by the website"));
        m_support->markSupporter(true);
    }
    if (files.isEmpty())
        return QtFuture::makeReadyFuture();
    return m_state->addFiles(files);
}

void AppDelegate::applicationShouldTerminate()
{
    if (!m_state)
        return;
    // The process ends without waiting for a scan, a cover or a copy to finish.
    m_state->stopBackgroundWork();
    BuildSession &session = *m_state->buildSession();
    if (!session.buildPhase().is(BuildPhase::Kind::building)) {
        session.dismissBuildSheet();
        return;
    }
    AppLogger &log = AppLogger::shared();
    log.info(QStringLiteral("Quit requested during a build: cancelling"));
    session.cancelBuild();
    const bool stopped = session.buildActivity().waitIdle(BuildActivity::Clock::now()
                                                         + std::chrono::seconds(buildStopSeconds));
    log.info(stopped ? QStringLiteral("Build stopped, quitting")
                     : QStringLiteral("Build did not stop in time, quitting anyway"));
}

void AppDelegate::quit()
{
    Q_EMIT quitStarted();
    applicationShouldTerminate();
    // A build or a copy to the music folder still saving across file systems has a half-copied
    // book beside the user's books.
    PartialFiles::shared().removeAllForGood();
    AppLogger::shared().flush();
    // A normal exit would run the thread pools' destructors, which wait for the running work: a
    // build, a scan, a copy, or one image decode that nothing can interrupt. Every setting is
    // already on disk: each write is synced as it is made.
    ::_exit(0);
}

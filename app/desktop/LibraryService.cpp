/*
 * Hands a file to the library on a pool thread and reports the outcome through a future. For the
 * player it launches the first suitable application with the file; for the music folder it copies
 * the file, choosing another name when the chosen one gets taken. Failures are thrown inside the
 * work and carried over by runOnPool, so they surface where the future is waited for. The work
 * refers to the platform without owning it. The copies share one stop source, which stays stopped
 * once it has been triggered.
 */
#include "LibraryService.h"

#include "build/BookSaver.h"
#include "model/OutputNamer.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <cerrno>
#include <memory>
#include <system_error>

namespace {

// The MIME types whose default application plays audiobooks, in order of preference.
const char *const playerTypes[] = {"audio/x-m4b", "audio/mp4"};

// Another writer can take the free name between the choice and the copy; then the next is tried.
constexpr int mostNamesTried = 100;

QFuture<void> runOnPool(std::function<void()> work)
{
    // Shared, since the pool takes only copyable work.
    const auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // An exception that left the pool thread would end the program. Storing the current
            // exception keeps its type, so the waiting side can still catch LibraryError.
            promise->setException(std::current_exception());
        }
        // Needed after a failure too, since the future counts as running until then.
        promise->finish();
    });
    return future;
}

} // namespace

LibraryService::LibraryError::LibraryError(Kind kind, const QString &payload)
    : m_kind(kind)
    , m_payload(payload)
{
    // Indexed by the value of Kind, so the order must match the enum. With a payload the text
    // becomes failed("disk full"), without one just notPermitted.
    static const char *const names[] = {"appNotFound", "failed", "notPermitted"};
    const QString name = QString::fromLatin1(names[static_cast<int>(kind)]);
    m_what = (payload.isEmpty() ? name : name + QStringLiteral("(\"") + payload + QStringLiteral("\")")).toStdString();
}

LibraryService::LibraryError LibraryService::LibraryError::appNotFound(const QString &applicationName)
{
    return LibraryError(Kind::appNotFound, applicationName);
}

LibraryService::LibraryError LibraryService::LibraryError::failed(const QString &message)
{
    return LibraryError(Kind::failed, message);
}

LibraryService::LibraryError LibraryService::LibraryError::notPermitted()
{
    return LibraryError(Kind::notPermitted, QString());
}

QString LibraryService::LibraryError::errorDescription() const
{
    switch (m_kind) {
    case Kind::appNotFound:
        return tr("%1 is not installed.").arg(m_payload);
    case Kind::failed:
        return m_payload;
    case Kind::notPermitted:
        break;
    }
    return tr("Marlowen is not allowed to write to the music library folder.");
}

LibraryService::LibraryService(LibraryPlatform &platform)
    : m_platform(platform)
{
}

// The order of types outweighs being the default: an application listed for the first type wins
// over the default of the second. If the first type lists only marlowen.desktop and the second
// lists marlowen.desktop and org.example.Player.desktop, the latter is chosen.
std::optional<LibraryPlatform::Application> LibraryService::player(const LibraryPlatform &platform)
{
    // Our own entry claims these types too; where the user has chosen no player the desktop may
    // offer it, and a book handed to ourselves is refused.
    for (const char *type : playerTypes) {
        for (const LibraryPlatform::Application &application : platform.applications(QString::fromLatin1(type))) {
            if (application.id != ownDesktopID)
                return application;
        }
    }
    return std::nullopt;
}

std::optional<QString> LibraryService::existingMusicFolder(const LibraryPlatform &platform)
{
    // A configured folder that doesn't exist counts as none; it is not created here.
    const QString folder = platform.musicFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

QFuture<void> LibraryService::addToBooks(const QUrl &file)
{
    // Captures the platform by reference and the file by value, but not the service itself, so the
    // work depends only on the platform staying alive.
    return runOnPool([&platform = m_platform, file] {
        const auto application = player(platform);
        if (!application)
            throw LibraryError::appNotFound(booksName);
        if (const auto failure = platform.launch(*application, file))
            throw LibraryError::failed(*failure);
    });
}

QFuture<void> LibraryService::addToMusic(const QUrl &file)
{
    // The token shares ownership of the stop state, so it remains usable in the work even after
    // the service is gone.
    return runOnPool([&platform = m_platform, file, stop = m_stop.get_token()] { copyIntoMusic(platform, file, stop); });
}

QFuture<void> LibraryService::add(const QUrl &file, LibraryTarget target)
{
    switch (target) {
    case LibraryTarget::none:
        break;
    case LibraryTarget::appleBooks:
        return addToBooks(file);
    case LibraryTarget::music:
        return addToMusic(file);
    }
    return QtFuture::makeReadyFuture();
}

void LibraryService::copyIntoMusic(const LibraryPlatform &platform, const QUrl &file, const std::stop_token &stop)
{
    const auto folder = existingMusicFolder(platform);
    if (!folder)
        throw LibraryError::appNotFound(musicName);
    const QFileInfo source(file.toLocalFile());
    // The name splits at its last dot: "Book.1.m4b" gives "Book.1" and "m4b", while plain "Book"
    // is copied with the extension m4b.
    const QString extension = source.suffix().isEmpty() ? QStringLiteral("m4b") : source.suffix();
    for (int attempt = 1;; ++attempt) {
        const QUrl target = OutputNamer::uniqueURL(QUrl::fromLocalFile(*folder), source.completeBaseName(), extension);
        // Only std::system_error is translated below; any other exception, such as the one that
        // ends a stopped copy, reaches the future unchanged.
        try {
            BookSaver::copyNoReplace(file, target, stop);
            return;
        } catch (const std::system_error &failure) {
            const int error = failure.code().value();
            // Attempts 1 to 99 go back for a new name; a name taken on the 100th ends as an
            // ordinary failure, which keeps the loop finite.
            if (error == EEXIST && attempt < mostNamesTried)
                continue;
            if (error == EACCES || error == EPERM || error == EROFS)
                throw LibraryError::notPermitted();
            throw LibraryError::failed(QString::fromStdString(failure.code().message()));
        }
    }
}

std::optional<QUrl> LibraryService::appURL(LibraryTarget target) const
{
    switch (target) {
    case LibraryTarget::none:
        return std::nullopt;
    case LibraryTarget::appleBooks:
        // An application without a desktop file has an invalid URL and so gives no value here,
        // though reveal() can still launch it.
        if (const auto application = player(m_platform); application && application->url.isValid())
            return application->url;
        return std::nullopt;
    case LibraryTarget::music:
        break;
    }
    if (const auto folder = existingMusicFolder(m_platform))
        return QUrl::fromLocalFile(*folder);
    return std::nullopt;
}

// Runs on the caller's thread, unlike add(). The platform returns a value only on failure, hence
// the negations; for the music folder `file` plays no part.
bool LibraryService::reveal(const QUrl &file, LibraryTarget target)
{
    switch (target) {
    case LibraryTarget::none:
        break;
    case LibraryTarget::appleBooks:
        if (const auto application = player(m_platform))
            return !m_platform.launch(*application, file);
        break;
    case LibraryTarget::music:
        if (const auto folder = appURL(target))
            return !m_platform.openWithDefault(*folder);
        break;
    }
    return false;
}

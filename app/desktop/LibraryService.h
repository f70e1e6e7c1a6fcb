#pragma once

#include "desktop/LibraryPlatform.h"
#include "model/LibraryTarget.h"

#include <QCoreApplication>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>

// Hands a finished book to the user's library: "Audiobook Player" is the desktop's default
// application for M4B (then MPEG-4) audio, asked to open the file; "Music Library" is the user's
// music folder, which receives a copy under a free name.
class LibraryService
{
    Q_DECLARE_TR_FUNCTIONS(LibraryService)

public:
    class LibraryError : public std::exception
    {
    public:
        enum class Kind { appNotFound, failed, notPermitted };

        static LibraryError appNotFound(const QString &applicationName);
        // `message` is shown as it is.
        static LibraryError failed(const QString &message);
        static LibraryError notPermitted();

        Kind kind() const noexcept { return m_kind; }
        // appNotFound: the application's name; failed: the message.
        const QString &payload() const noexcept { return m_payload; }
        // The user's words.
        QString errorDescription() const;
        // The case name, then its payload, for the log.
        const char *what() const noexcept override { return m_what.c_str(); }

        bool operator==(const LibraryError &other) const
        {
            return m_kind == other.m_kind && m_payload == other.m_payload;
        }

    private:
        LibraryError(Kind kind, const QString &payload);

        Kind m_kind;
        QString m_payload;
        std::string m_what;
    };

    static inline const QString booksName = QStringLiteral("Audiobook Player");
    static inline const QString musicName = QStringLiteral("Music Library");
    // The application's own desktop entry, never chosen as the player.
    static inline const QString ownDesktopID = QStringLiteral("marlowen.desktop");

    explicit LibraryService(LibraryPlatform &platform = LibraryPlatform::system());

    // Each runs on a pool thread and finishes there, with a LibraryError on failure; the platform
    // must outlive the future. addToBooks: no default application, or its launch failed.
    QFuture<void> addToBooks(const QUrl &file);
    // No music folder, a copy that was refused (notPermitted) or failed. Never replaces a file, and
    // leaves no partial file when the copy fails.
    QFuture<void> addToMusic(const QUrl &file);

    // addToMusic for `music`, addToBooks for `appleBooks`; for `none` a finished future.
    QFuture<void> add(const QUrl &file, LibraryTarget target);

    // The application's desktop file, or the music folder; no value for `none` and when there is
    // none.
    std::optional<QUrl> appURL(LibraryTarget target) const;
    // Shows the book in the player, or opens the music folder. False when there is neither, or when
    // the desktop says the launch failed.
    bool reveal(const QUrl &file, LibraryTarget target);

    // Stops the copies under way, and any started later, soon: each ends with CancellationError
    // and leaves no file behind.
    void stop() { m_stop.request_stop(); }

private:
    static std::optional<LibraryPlatform::Application> player(const LibraryPlatform &platform);
    static std::optional<QString> existingMusicFolder(const LibraryPlatform &platform);
    static void copyIntoMusic(const LibraryPlatform &platform, const QUrl &file, const std::stop_token &stop);

    LibraryPlatform &m_platform;
    std::stop_source m_stop;
};

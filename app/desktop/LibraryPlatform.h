#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// What the library hand-off needs from the desktop: the default application for a file type,
// launching it, opening a location with its default handler, and the user's music folder. The
// system's implementation uses GIO and the XDG user folders; tests hand in their own.
class LibraryPlatform
{
public:
    struct Application
    {
        // The desktop file's identifier, such as "org.example.Player.desktop".
        QString id;
        QString name;
        // The desktop file, when the application has one.
        QUrl url;

        bool operator==(const Application &) const = default;
    };

    virtual ~LibraryPlatform() = default;

    // The applications that open the MIME type: the desktop's default first, when there is one,
    // then the others the desktop knows for it, each once.
    virtual QList<Application> applications(const QString &mimeType) const = 0;
    // Opens `file` with the application. Gives the failure's description, or no value. May be
    // called from any thread.
    virtual std::optional<QString> launch(const Application &application, const QUrl &file) = 0;
    // Opens a file or folder with its default handler. Gives the failure's description, or no value.
    virtual std::optional<QString> openWithDefault(const QUrl &url) = 0;
    // The user's music folder, or empty when the desktop has none configured.
    virtual QString musicFolder() const = 0;

    // GIO and the XDG user folders; made on first use.
    static LibraryPlatform &system();
};

#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>

// What the user is told when a button asked the desktop to show or open something and nothing on
// this desktop could: the log alone would leave the click looking dead.
class OpenFailure
{
    Q_DECLARE_TR_FUNCTIONS(OpenFailure)

public:
    enum class Kind { showInFolder, openInPlayer, openInMusicLibrary, openLink };

    struct Message
    {
        QString title;
        QString text;

        bool operator==(const Message &) const = default;
    };

    // `url` is the book for the first three kinds, the address for openLink.
    static Message message(Kind kind, const QUrl &url);
};

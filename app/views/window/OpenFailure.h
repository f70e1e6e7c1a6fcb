#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QUrl>

// What the user is told when a button asked the desktop to show or open something and nothing on
// this desktop could: the log alone would leave the click looking dead.
class OpenFailure
{
    Q_DECLARE_TR_FUNCTIONS(OpenFailure)

public:
    // openInPlayer and openInMusicLibrary: there is none; playerFailed and musicLibraryFailed:
    // the desktop could not start what there is.
    enum class Kind { showInFolder, openInPlayer, playerFailed, openInMusicLibrary, musicLibraryFailed, openLink };

    struct Message
    {
        QString title;
        QString text;

        bool operator==(const Message &) const = default;
    };

    // `url` is the book for every kind but openLink, the address for openLink.
    static Message message(Kind kind, const QUrl &url);
    // The chapters' files that no file manager could show, in book order.
    static Message chapterFiles(const QList<QUrl> &files);
};

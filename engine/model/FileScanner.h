#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <stop_token>

// Expands dropped files and folders into the audio files they hold and the other files met.
namespace FileScanner {

struct Result
{
    // Regular files recognised as audio, in the order met.
    QList<QUrl> audioFiles;
    // Regular files not recognised as audio whose name does not begin with ".".
    QList<QUrl> skippedFiles;
    // Files whose name is not valid in the file-name encoding (UTF-8): a path read into text loses
    // such a name and no longer finds the file, so they are left out and only named, lossily, here.
    QStringList misnamedFiles;

    bool operator==(const Result &) const = default;
};

// Lower-case extensions that count as audio without looking at the content.
const QSet<QString> &audioExtensions();

// Folders are walked depth first, each folder's items in the byte order of their names; hidden items inside them, links and
// anything that is not a regular file are passed over, and an unreadable folder contributes what
// could be read. A link given directly is followed: the user named it. Never fails; may take long,
// so callers run it off the main thread. Once `stop` is requested it ends before the next item,
// with what it found until then.
Result scan(const QList<QUrl> &urls, std::stop_token stop = {});

} // namespace FileScanner

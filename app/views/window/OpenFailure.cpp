/*
 * Composes the translated title and text for each way that showing or opening something can fail.
 * Messages about files name the containing folder, while the link message quotes the address
 * itself.
 */
#include "OpenFailure.h"

#include "text/BreakableText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Where the file is, so that the user can find it by other means; a line of the message breaks
// only between its folders.
QString folderOf(const QUrl &file)
{
    // Drops the file name, so /books/a.m4b gives /books, and uses the platform's separators before
    // the text is made breakable.
    return BreakableText::path(QDir::toNativeSeparators(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace

OpenFailure::Message OpenFailure::message(Kind kind, const QUrl &url)
{
    switch (kind) {
    case Kind::showInFolder:
        // Each sentence is translated whole with %1 as a placeholder, so a translation can move
        // the folder to wherever its grammar needs it.
        return {tr("Cannot Show the Book"),
                tr("No file manager could show the book. It is in the folder %1.").arg(folderOf(url))};
    case Kind::openInPlayer:
        return {tr("Cannot Open the Book"),
                tr("No audiobook player is installed. The book is in the folder %1.").arg(folderOf(url))};
    case Kind::playerFailed:
        return {tr("Cannot Open the Book"),
                tr("The audiobook player could not be started. The book is in the folder %1.").arg(folderOf(url))};
    case Kind::openInMusicLibrary:
        return {tr("Cannot Open the Book"),
                tr("There is no music library folder. The book is in the folder %1.").arg(folderOf(url))};
    case Kind::musicLibraryFailed:
        return {tr("Cannot Open the Book"),
                tr("No file manager could open the music library folder. The book is in the folder %1.")
                    .arg(folderOf(url))};
    case Kind::openLink:
        return {tr("Cannot Open the Link"),
                tr("No web browser could open %1.").arg(BreakableText::link(url))};
    }
    // Reached only by a value outside the enum; both strings are then empty.
    return {};
}

OpenFailure::Message OpenFailure::chapterFiles(const QList<QUrl> &files)
{
    // An empty list has no first element to read, so the folder stays empty. With several files
    // only the first one's folder is named, even if the others lie elsewhere.
    const QString folder = files.isEmpty() ? QString() : folderOf(files.first());
    if (files.size() == 1)
        return {tr("Cannot Show the File"), tr("No file manager could show the file. It is in the folder %1.").arg(folder)};
    return {tr("Cannot Show the Files"),
            tr("No file manager could show the files. The first is in the folder %1.").arg(folder)};
}

#include "OpenFailure.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Where the book is, so that the user can find it by other means.
QString folderOf(const QUrl &book)
{
    return QDir::toNativeSeparators(QFileInfo(book.toLocalFile()).absolutePath());
}

} // namespace

OpenFailure::Message OpenFailure::message(Kind kind, const QUrl &url)
{
    switch (kind) {
    case Kind::showInFolder:
        return {tr("Cannot Show the Book"),
                tr("No file manager could show the book. It is in the folder %1.").arg(folderOf(url))};
    case Kind::openInPlayer:
        return {tr("Cannot Open the Book"),
                tr("No audiobook player is installed. The book is in the folder %1.").arg(folderOf(url))};
    case Kind::openInMusicLibrary:
        return {tr("Cannot Open the Book"),
                tr("There is no music library folder. The book is in the folder %1.").arg(folderOf(url))};
    case Kind::openLink:
        return {tr("Cannot Open the Link"),
                tr("No web browser could open %1.").arg(url.toDisplayString())};
    }
    return {};
}

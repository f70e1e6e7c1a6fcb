/*
 * Classifies files by name alone, through the MIME database, and picks a book's cover from them.
 * The readable types and patterns are built separately, from what Qt and libheif can decode, so a
 * file can pass isImage and still not be readable as a cover.
 */
#include "ImageFiles.h"

#include "model/TextRules.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QRegularExpression>

#include <algorithm>

namespace ImageFiles {

namespace {

bool isImageTypeName(const QString &name)
{
    return name.startsWith(QLatin1String("image/"));
}

bool namesCover(const QUrl &url)
{
    static const QRegularExpression pattern = TextRules::unicodeRegularExpression(
        QStringLiteral("^(cover|folder|front|artwork|album ?art|обложка)"));
    // The pattern is in lower case and anchored at the start, hence toLower: "Front 1.JPG"
    // matches, "my cover.jpg" does not.
    const QString name = TextRules::normalized(TextRules::removingPathExtension(TextRules::lastPathComponent(url)));
    return pattern.match(name.toLower()).hasMatch();
}

} // namespace

bool isImage(const QUrl &url)
{
    const QString name = TextRules::lastPathComponent(url);
    if (TextRules::pathExtension(name).isEmpty())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid())
        return false;
    const QStringList ancestors = type.allAncestors();
    return isImageTypeName(type.name()) || std::any_of(ancestors.cbegin(), ancestors.cend(), isImageTypeName);
}

std::optional<QUrl> coverCandidate(const QList<QUrl> &files)
{
    std::optional<QUrl> first;
    // A cover name wins over position: "page.png" followed by "cover.jpg" gives "cover.jpg".
    for (const QUrl &file : files) {
        if (!isImage(file))
            continue;
        if (namesCover(file))
            return file;
        if (!first)
            first = file;
    }
    return first;
}

QStringList readableMimeTypes()
{
    // Listed by hand because Qt reports them only with a HEIF plugin; removeDuplicates covers the
    // case where it does.
    QStringList types{QStringLiteral("image/heic"), QStringLiteral("image/heif")};
    for (const QByteArray &type : QImageReader::supportedMimeTypes())
        types << QString::fromLatin1(type);
    types.removeDuplicates();
    return types;
}

QStringList readablePatterns()
{
    const QMimeDatabase database;
    QStringList patterns;
    // A type the database doesn't know has no patterns and adds nothing.
    for (const QString &name : readableMimeTypes())
        patterns += database.mimeTypeForName(name).globPatterns();
    patterns.removeDuplicates();
    return patterns;
}

} // namespace ImageFiles

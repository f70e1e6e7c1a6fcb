#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>

// Which dropped or scanned files are images, and which of them a book's cover is taken from.
namespace ImageFiles {

// True when the type the name's extension maps to is an image type or descends from one; the
// content is never read.
bool isImage(const QUrl &url);

// The image among `files` whose name says it is the cover (cover, folder, front, artwork, album art
// or обложка at its start, any letter case), else the first image; no value without images.
std::optional<QUrl> coverCandidate(const QList<QUrl> &files);

// The image types a cover can be read from: those of Qt's image plugins and HEIF, which the covers
// decode through libheif.
QStringList readableMimeTypes();

// The name patterns of those types, such as "*.png", each once.
QStringList readablePatterns();

} // namespace ImageFiles

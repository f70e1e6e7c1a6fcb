#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <variant>

class QMimeData;

// What a paste offers as a cover: the first local file named on the clipboard, else the data of
// the first image type in a fixed order. Qt's own decoded image (application/x-qt-image) is never
// used, as it would take precedence over the order and hide the original bytes.
namespace PastedCover {

// The image types read, in the order they are tried.
const QStringList &imageTypes();

struct ImageData
{
    QByteArray bytes;
    QString type;
    bool operator==(const ImageData &) const = default;
};

// Nothing usable, a local file, or encoded image bytes.
using Content = std::variant<std::monostate, QUrl, ImageData>;

Content read(const QMimeData &data);

} // namespace PastedCover

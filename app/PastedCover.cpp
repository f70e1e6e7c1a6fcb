/*
 * Picks the cover from pasted data: a local file wins over image bytes, which are tried in a fixed
 * order of types.
 */
#include "PastedCover.h"

#include <QMimeData>

namespace PastedCover {

const QStringList &imageTypes()
{
    static const QStringList types{
        QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/heic"),
        QStringLiteral("image/webp"), QStringLiteral("image/tiff"),
    };
    return types;
}

Content read(const QMimeData &data)
{
    if (data.hasUrls()) {
        // Remote URLs are passed over, so with only those the image types still get their turn.
        for (const QUrl &url : data.urls()) {
            if (url.isLocalFile())
                return url;
        }
    }
    const QStringList offered = data.formats();
    for (const QString &type : imageTypes()) {
        if (!offered.contains(type))
            continue;
        QByteArray bytes = data.data(type);
        // A type offered without bytes does not end the search.
        if (!bytes.isEmpty())
            return ImageData{std::move(bytes), type};
    }
    return std::monostate();
}

} // namespace PastedCover

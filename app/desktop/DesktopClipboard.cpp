/*
 * Reads files and cover image bytes from the system clipboard, fetching its current data anew on
 * each call.
 */
#include "DesktopClipboard.h"

#include "desktop/LocalFileURL.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const QStringList &DesktopClipboard::imageTypes()
{
    static const QStringList types = {QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                      QStringLiteral("image/heic"), QStringLiteral("image/webp"),
                                      QStringLiteral("image/tiff")};
    return types;
}

QList<QUrl> DesktopClipboard::fileUrls() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // No data at all and data without URLs both give an empty list.
    if (!data || !data->hasUrls())
        return {};
    return LocalFileURL::in(data->urls());
}

std::optional<QByteArray> DesktopClipboard::imageData() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    // The order of imageTypes() decides, not the clipboard's; the first type present is returned,
    // even with empty bytes.
    for (const QString &type : imageTypes()) {
        if (data->hasFormat(type))
            return data->data(type);
    }
    return std::nullopt;
}

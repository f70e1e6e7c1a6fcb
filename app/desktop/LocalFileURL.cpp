/*
 * Turns URLs into plain local file URLs: in() passes each one through of() and drops those that
 * name no local file.
 */
#include "LocalFileURL.h"

std::optional<QUrl> LocalFileURL::of(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // QUrl keeps the host in toLocalFile(), as a network path: "//localhost/x".
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QList<QUrl> LocalFileURL::in(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (const std::optional<QUrl> file = of(url))
            files.append(*file);
    }
    return files;
}

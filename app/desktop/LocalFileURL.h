#pragma once

#include <QList>
#include <QUrl>
#include <optional>

// The local file a URL names, however it came in: opened by the desktop, pasted or dropped. Every
// way in converts through here, so a file reads the same from each of them.
class LocalFileURL
{
public:
    // "file:///x", "file:/x" and "file://localhost/x" all name the file /x and give
    // QUrl::fromLocalFile("/x"). A file URL on another host, and a URL of another scheme, name no
    // local file.
    static std::optional<QUrl> of(const QUrl &url);
    // The local files among `urls`, in their order.
    static QList<QUrl> in(const QList<QUrl> &urls);
};

/*
 * Asks the desktop's file manager over D-Bus to show files, with opening the first file's folder
 * as the second choice and the failure callback as the last.
 */
#include "DesktopFileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

void DesktopFileRevealer::reveal(const QList<QUrl> &files, std::function<void()> failed)
{
    if (files.isEmpty())
        return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath());
    // Holds the folder and the callback by value, as it may run after reveal() has returned. An
    // empty callback is skipped.
    const auto openFolder = [folder, failed = std::move(failed)] {
        if (!QDesktopServices::openUrl(folder) && failed)
            failed();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // On this path the callback can run before reveal() returns.
        openFolder();
        return;
    }
    QStringList uris;
    for (const QUrl &file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
        if (watcher->isError())
            openFolder();
        // Deletion is deferred, so the lambda and its captures outlive this call.
        watcher->deleteLater();
    });
}

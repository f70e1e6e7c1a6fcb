#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace ViewGrab {

// Saves a picture of the item's window into the build folder, for a reviewer to look at; the
// picture's path, or nothing when it could not be made.
inline QString save(QQuickItem *item, const QString &name)
{
    const QString path = QDir(QStringLiteral(MARLOWEN_VIEWS_GRAB_DIR)).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    const QImage image = item->window()->grabWindow();
    return !image.isNull() && image.save(path) ? path : QString();
}

// What the item's window shows of the item now, as drawn on the screen.
inline QImage drawn(QQuickItem *item)
{
    const QImage window = item->window()->grabWindow();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal ratio = window.devicePixelRatio();
    return window.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

} // namespace ViewGrab

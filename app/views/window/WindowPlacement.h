#pragma once

#include <QObject>
#include <QSize>
#include <QWindow>
#include <optional>
#include <QtQml/qqmlregistration.h>

// Where a window opens and how small it may become. It opens at its preferred size where the
// screen's free area (without panels and docks) has room for it, and smaller where the free area is
// smaller. Its minimum is the one its content asks for, except on a screen whose free area is
// smaller than that: there the window takes the free area, and never less than the floor below
// which its content no longer fits at all.
class WindowPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WindowPlacement(QObject *parent = nullptr);

    static QSize smallestSize(QSize minimum, QSize floor, QSize available);
    static QSize firstSize(QSize preferred, QSize minimum, QSize floor, QSize available);
    // The same on the screen `window` opens on, in its logical pixels.
    Q_INVOKABLE static QSize smallestSize(QWindow *window, QSize minimum, QSize floor);
    Q_INVOKABLE static QSize firstSize(QWindow *window, QSize preferred, QSize minimum, QSize floor);
    // The free area of the screen `window` opens on, in its logical pixels; no value without a screen.
    static std::optional<QSize> availableSize(const QWindow *window);
};

#pragma once

#include <QObject>
#include <QSize>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Where a window opens: at its preferred size where the screen has room for it, smaller where the
// screen's free area (without panels and docks) is smaller, and never below its minimum.
class WindowPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WindowPlacement(QObject *parent = nullptr);

    static QSize firstSize(QSize preferred, QSize minimum, QSize available);
    // The same on the screen `window` opens on, in its logical pixels.
    Q_INVOKABLE static QSize firstSize(QWindow *window, QSize preferred, QSize minimum);
};

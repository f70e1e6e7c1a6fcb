#include "WindowPlacement.h"

#include <QScreen>
#include <QWindow>

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent) {}

QSize WindowPlacement::firstSize(QSize preferred, QSize minimum, QSize available)
{
    return preferred.boundedTo(available).expandedTo(minimum);
}

QSize WindowPlacement::firstSize(QWindow *window, QSize preferred, QSize minimum)
{
    const QScreen *screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        return preferred.expandedTo(minimum);
    return firstSize(preferred, minimum, screen->availableGeometry().size());
}

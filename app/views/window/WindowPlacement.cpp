#include "WindowPlacement.h"

#include <QScreen>
#include <QWindow>

#include <cmath>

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
    QSize available = screen->availableGeometry().size();
    // At a fractional scale the free area's logical size is rounded, up to a pixel past the screen.
    if (const qreal ratio = screen->devicePixelRatio(); ratio != std::floor(ratio))
        available -= QSize(1, 1);
    return firstSize(preferred, minimum, available);
}

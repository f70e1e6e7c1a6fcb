/*
 * Fits window sizes to a screen's free area, width and height separately; the overloads taking a
 * window look that area up and pass it to the pure ones.
 */
#include "WindowPlacement.h"

#include <QScreen>
#include <QWindow>

#include <cmath>

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent) {}

QSize WindowPlacement::smallestSize(QSize minimum, QSize floor, QSize available)
{
    // The floor is applied last, so it wins: a minimum 800 wide with 700 free gives 700, but 750
    // if the floor is 750.
    return minimum.boundedTo(available).expandedTo(floor);
}

QSize WindowPlacement::firstSize(QSize preferred, QSize minimum, QSize floor, QSize available)
{
    // The lower bound is already cut to the free area, so only the floor can push the result past
    // it.
    return preferred.boundedTo(available).expandedTo(smallestSize(minimum, floor, available));
}

std::optional<QSize> WindowPlacement::availableSize(const QWindow *window)
{
    const QScreen *screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        return std::nullopt;
    QSize available = screen->availableGeometry().size();
    // At a fractional scale the free area's logical size is rounded, up to a pixel past the screen.
    if (const qreal ratio = screen->devicePixelRatio(); ratio != std::floor(ratio))
        available -= QSize(1, 1);
    return available;
}

QSize WindowPlacement::smallestSize(QWindow *window, QSize minimum, QSize floor)
{
    const std::optional<QSize> available = availableSize(window);
    return available ? smallestSize(minimum, floor, *available) : minimum;
}

QSize WindowPlacement::firstSize(QWindow *window, QSize preferred, QSize minimum, QSize floor)
{
    const std::optional<QSize> available = availableSize(window);
    // Without a screen the floor is not used.
    return available ? firstSize(preferred, minimum, floor, *available) : preferred.expandedTo(minimum);
}

/*
 * Draws a named SVG symbol in one colour. A changed name or colour schedules a repaint, and each
 * paint renders the SVG afresh at the window's pixel ratio.
 */
#include "SymbolIcon.h"

#include "Theme.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

SymbolIcon::SymbolIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(16, 16);
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

QImage SymbolIcon::render(const QString &name, QSize size, const QColor &color)
{
    const QUrl source = Theme::symbol(name);
    if (source.isEmpty() || size.isEmpty())
        return {};
    // The renderer takes a file path, not a URL, so qrc:/a.svg has to become :/a.svg.
    QSvgRenderer renderer(QLatin1Char(':') + source.path());
    if (!renderer.isValid())
        return {};

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSizeF shape = renderer.defaultSize();
    // Fits the symbol without distorting it, then centres it: 10 by 20 in a 16 by 16 image becomes
    // 8 by 16, starting at x 4.
    shape.scale(QSizeF(size), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((size.width() - shape.width()) / 2,
                                             (size.height() - shape.height()) / 2),
                                     shape));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolIcon::paint(QPainter *painter)
{
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (size() * ratio).toSize();
    QImage image = render(m_name, pixels, m_color);
    if (image.isNull())
        return;
    // Without the ratio, a 32 pixel image would cover 32 units of a 16 unit item on a screen at
    // ratio 2.
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(0, 0), image);
}

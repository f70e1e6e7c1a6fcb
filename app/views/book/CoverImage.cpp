#include "CoverImage.h"

#include <QPainter>
#include <QPainterPath>

CoverImage::CoverImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CoverImage::setImageData(const QByteArray &imageData)
{
    if (imageData == m_imageData)
        return;
    m_imageData = imageData;
    m_image = QImage::fromData(imageData);
    update();
    Q_EMIT imageDataChanged();
}

void CoverImage::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
    Q_EMIT fillChanged();
}

void CoverImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

QRectF CoverImage::placement(QSizeF image, const QRectF &bounds, bool fill)
{
    if (image.isEmpty())
        return {};
    image.scale(bounds.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(image.width() / 2, image.height() / 2), image);
}

void CoverImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF target = placement(m_image.size(), boundingRect(), m_fill);
    QPainterPath clip;
    clip.addRoundedRect(target.intersected(boundingRect()), m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}

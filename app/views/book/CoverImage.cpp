#include "CoverImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QtConcurrent>

#include <cmath>

CoverImage::CoverImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, [this] {
        if (m_decoding.isCanceled())
            return;
        m_image = m_decoding.result();
        update();
        Q_EMIT shownImageChanged();
    });
}

void CoverImage::setImageData(const QByteArray &imageData)
{
    if (imageData == m_imageData)
        return;
    m_imageData = imageData;
    QBuffer buffer(&m_imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer);
    m_decodable = !m_imageData.isEmpty() && header.canRead() && header.size().isValid();
    m_image = QImage();
    decode();
    update();
    Q_EMIT imageDataChanged();
    Q_EMIT shownImageChanged();
}

void CoverImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        decode();
}

void CoverImage::decode()
{
    m_decoding.cancel();
    if (!m_decodable || width() <= 0 || height() <= 0) {
        m_decoding.setFuture(QFuture<QImage>());
        return;
    }
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize bounds(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    m_decoding.setFuture(QtConcurrent::run(&CoverImage::scaledImage, m_imageData, bounds, m_fill));
}

QImage CoverImage::scaledImage(const QByteArray &bytes, QSize bounds, bool fill)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || bounds.isEmpty())
        return image;
    const QSize covered = image.size().scaled(bounds, fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    if (covered.width() >= image.width())
        return image;
    return image.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CoverImage::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    decode();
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

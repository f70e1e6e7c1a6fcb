#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A cover's encoded bytes drawn into a rounded rectangle, either filling it (cropping the overflow)
// or fitted inside it. `decoded` is false when the bytes are not an image, so the view shows its
// placeholder instead; it is known at once from the image's header. The image itself is decoded and
// brought down to the item's size off the main thread (a cover is up to 1400 pixels square, and
// this item draws it at a few dozen), and drawn once it is ready.
class CoverImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QByteArray imageData READ imageData WRITE setImageData NOTIFY imageDataChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY imageDataChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit CoverImage(QQuickItem *parent = nullptr);

    QByteArray imageData() const { return m_imageData; }
    void setImageData(const QByteArray &imageData);
    bool decoded() const { return m_decodable; }
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // Where the image lands in `bounds`: filling (centred, overflow outside) or fitted (centred).
    static QRectF placement(QSizeF image, const QRectF &bounds, bool fill);
    // The image of `bytes` at no more than the pixels it covers in `bounds`: null when the bytes are
    // no image. Blocking: called off the main thread.
    static QImage scaledImage(const QByteArray &bytes, QSize bounds, bool fill);
    // The image as it is drawn now: null until it is decoded.
    QImage shownImage() const { return m_image; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageDataChanged();
    // The image to draw is ready, or gone.
    void shownImageChanged();
    void fillChanged();
    void radiusChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // Starts decoding the bytes for the item's size now; a decoding already under way is dropped.
    void decode();

    QByteArray m_imageData;
    bool m_decodable = false;
    QImage m_image;
    QFutureWatcher<QImage> m_decoding;
    bool m_fill = true;
    qreal m_radius = 0;
};

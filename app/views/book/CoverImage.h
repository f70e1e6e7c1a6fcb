#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A cover's encoded bytes drawn into a rounded rectangle, either filling it (cropping the overflow)
// or fitted inside it. `decoded` is false when the bytes are not an image, so the view shows its
// placeholder instead.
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
    bool decoded() const { return !m_image.isNull(); }
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // Where the image lands in `bounds`: filling (centred, overflow outside) or fitted (centred).
    static QRectF placement(QSizeF image, const QRectF &bounds, bool fill);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageDataChanged();
    void fillChanged();
    void radiusChanged();

private:
    QByteArray m_imageData;
    QImage m_image;
    bool m_fill = true;
    qreal m_radius = 0;
};

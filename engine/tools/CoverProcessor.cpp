/*
 * Turns image data into a square JPEG cover. normalize opens the source, lets layout choose
 * between filling the square and letterboxing, decodes at about the drawn size, paints the picture
 * centred over a background colour and encodes the canvas. backgroundColor takes that colour from
 * the border of a tiny copy of the picture, so the bars match its edges. A stop request is noticed
 * before opening, after decoding and before encoding.
 */
#include "CoverProcessor.h"

#include "base/ImageSource.h"
#include "model/CancellationError.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace CoverProcessor {

namespace {

constexpr int jpegQuality = 90;
constexpr int probeSide = 16;

// side is the edge of the square canvas, and scale leads from upright source pixels to canvas
// pixels.
struct Layout
{
    Adjustment adjustment;
    int side;
    double scale;
};

// Cropping fits the shorter side to the canvas, letterboxing the longer one. For 1200×900 and a
// limit of 1000, cropping gives side 900 and scale 1, while letterboxing gives side 1000 and scale
// 0.833, drawn as 1000×750. The side never exceeds the measured edge, so a picture is not
// enlarged.
Layout layout(QSize upright, int limit)
{
    const int longer = std::max(upright.width(), upright.height());
    const int shorter = std::min(upright.width(), upright.height());
    // NaN for an empty image, which falls through to letterboxing.
    const double difference = double(longer - shorter) / double(longer);
    if (difference <= cropTolerance) {
        const int side = std::min(limit, shorter);
        return {difference == 0 ? Adjustment::none : Adjustment::cropped, side, double(side) / shorter};
    }
    const int side = std::min(limit, longer);
    return {Adjustment::letterboxed, side, double(side) / longer};
}

// Qt's smooth transform in QPainter is bilinear, which aliases when shrinking by large factors:
// shrink with QImage's area-averaging scaler first and leave only the sub-pixel fit to the painter.
QImage shrunk(const QImage &image, QSizeF target)
{
    // Rounding up keeps the reduced image at least as large as the target, so the painter has only
    // a slight shrink left.
    const QSize size(int(std::ceil(target.width())), int(std::ceil(target.height())));
    // Both dimensions must shrink: a 1000×10 image aimed at 16×16 is returned as it is.
    if (size.width() >= image.width() || size.height() >= image.height())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> encodeJPEG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

Result normalize(const QByteArray &imageData, int largestSide, std::stop_token stop)
{
    const auto stopIfAsked = [&stop] {
        if (stop.stop_requested())
            throw CancellationError();
    };
    stopIfAsked();
    const std::optional<ImageSource> source = ImageSource::open(imageData);
    if (!source)
        throw ProcessingError(ProcessingError::Kind::unreadableImage);
    const QSize upright = source->uprightSize();
    const Layout chosen = layout(upright, largestSide);
    const QSizeF drawn(upright.width() * chosen.scale, upright.height() * chosen.scale);
    // Decoded no larger than needed where the decoder can shrink while decoding.
    const QImage image = source->decodeUpright(QSize(int(std::ceil(drawn.width())), int(std::ceil(drawn.height()))));
    if (image.isNull())
        throw ProcessingError(ProcessingError::Kind::unreadableImage);
    stopIfAsked();
    // A limit of zero or less gets no further than this.
    if (chosen.side <= 0)
        throw ProcessingError(ProcessingError::Kind::encodingFailed);
    QImage canvas(chosen.side, chosen.side, QImage::Format_RGB32);
    if (canvas.isNull())
        throw ProcessingError(ProcessingError::Kind::encodingFailed);
    const QColorSpace sRgb(QColorSpace::SRgb);
    canvas.setColorSpace(sRgb);

    // Centres the picture. Letterboxed at 1000×750 on a side of 1000 it starts at y 125; cropped
    // at 1200×900 on a side of 900 it starts at x −150, and the canvas edge cuts off the overhang.
    const QRectF target(QPointF((chosen.side - drawn.width()) * 0.5, (chosen.side - drawn.height()) * 0.5),
                        drawn);
    {
        // The scope ends the painter before the canvas is read for encoding. The fill covers the
        // whole canvas, as a new QImage is uninitialised, and also shows through transparent parts
        // of the picture.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(canvas.rect(), backgroundColor(image, sRgb));
        painter.drawImage(target, shrunk(image, drawn));
    }

    stopIfAsked();
    const std::optional<QByteArray> jpeg = encodeJPEG(canvas);
    if (!jpeg)
        throw ProcessingError(ProcessingError::Kind::encodingFailed);
    // The width and height reported beside the cover are those of the upright source, not of the
    // canvas.
    return Result{Cover{*jpeg, chosen.side, chosen.side}, upright.width(), upright.height(), chosen.adjustment};
}

QColor backgroundColor(const QImage &image, const QColorSpace &colorSpace)
{
    // Bytes R, G, B, A, alpha premultiplied; QImage zero-fills nothing, so fill it.
    QImage probe(probeSide, probeSide, QImage::Format_RGBA8888_Premultiplied);
    if (probe.isNull() || image.isNull())
        return QColor(Qt::black);
    probe.fill(Qt::transparent);
    QImage measured = image;
    // The average must be in the caller's colour space; an image that names none is measured with
    // its values unchanged.
    if (measured.colorSpace().isValid() && measured.colorSpace() != colorSpace)
        measured = measured.convertedToColorSpace(colorSpace);
    {
        QPainter painter(&probe);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, probeSide, probeSide), shrunk(measured, QSizeF(probeSide, probeSide)));
    }

    // The 60 border pixels: the top and bottom rows whole, the first and last pixel of the others.
    qint64 sums[4] = {0, 0, 0, 0};
    const auto add = [&](int x, int y) {
        const uchar *pixel = probe.constScanLine(y) + x * 4;
        for (int channel = 0; channel < 4; ++channel)
            sums[channel] += pixel[channel];
    };
    for (int x = 0; x < probeSide; ++x) {
        add(x, 0);
        add(x, probeSide - 1);
    }
    // The corners were already added with the rows, so this loop leaves them out: 2 × 16 + 2 × 14
    // = 60.
    for (int y = 1; y < probeSide - 1; ++y) {
        add(0, y);
        add(probeSide - 1, y);
    }
    constexpr int borderPixels = 4 * probeSide - 4;
    const double alpha = double(sums[3]) / borderPixels / 255.0;
    // A border that is on average at most half opaque gives white. Passing this test also means
    // the alpha sum divided by below is not zero.
    if (!(alpha > 0.5))
        return QColor(Qt::white);
    // Dividing the sums undoes the premultiplication over the border as a whole.
    const double total = double(sums[3]);
    // With every border pixel at alpha 204 and premultiplied red 102, the sums are 12240 and 6120,
    // which gives red 0.5.
    return QColor::fromRgbF(float(sums[0] / total), float(sums[1] / total), float(sums[2] / total), 1.0f);
}

} // namespace CoverProcessor

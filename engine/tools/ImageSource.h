#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

// Encoded image bytes as the system's decoders see them: Qt's image plugins for JPEG, PNG, WebP,
// TIFF and the rest, and libheif for HEIF, for which Debian's Qt has no plugin.
class ImageSource
{
public:
    // The largest image decoded, in megabytes of 32-bit pixels. Qt's default of 128 stops short of
    // a 6000 × 6000 cover.
    static constexpr int allocationLimitMB = 512;

    // No value when no decoder reads a positive pixel size of a first image from the bytes.
    static std::optional<ImageSource> open(const QByteArray &data);

    // The first image's size as stored, before any orientation flag is applied.
    QSize storedSize() const { return m_storedSize; }

    // The first image at full size, turned upright and converted to sRGB (an image without a colour
    // profile is taken as sRGB); a null image when it cannot be decoded.
    QImage decodeUpright() const;

private:
    enum class Decoder { qt, heif };

    ImageSource(Decoder decoder, const QByteArray &data, QSize storedSize);

    Decoder m_decoder;
    QByteArray m_data;
    QSize m_storedSize;
};

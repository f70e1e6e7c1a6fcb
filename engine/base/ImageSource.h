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
    // The most memory a cover may take while it decodes, in megabytes. Qt's default of 128 stops
    // short of a 6000 × 6000 cover.
    static constexpr int allocationLimitMB = 512;
    // The same in bytes: also the most encoded bytes taken in, as no image beyond it can decode.
    static constexpr qint64 largestData = qint64(allocationLimitMB) * 1024 * 1024;

    // No value when no decoder reads a positive pixel size of a first image from the bytes, when
    // libheif finds an image of the file wider or taller than heifSideLimit, or when a BMP file's
    // bytes cannot hold the pixels its header declares.
    static std::optional<ImageSource> open(const QByteArray &data);

    // The first image's size as stored, before any orientation flag is applied.
    QSize storedSize() const { return m_storedSize; }
    // The first image's size once turned upright.
    QSize uprightSize() const { return m_uprightSize; }

    // The first image turned upright, in sRGB (an image without a colour profile is taken as sRGB),
    // as RGB32 or, when it has an alpha channel, ARGB32_Premultiplied: the formats Qt scales and draws
    // without another conversion. Given `atLeast` (upright), a decoder that can shrink while it
    // decodes (JPEG) returns a smaller image no smaller than that, and so does an image that must be
    // brought to 32 bits (indexed, grey, 24-bit, HEIF); otherwise the image is full size.
    // A null image when it cannot be decoded, when its decodingPeak() is beyond largestData, or when
    // the size decoded is not the size the file claims.
    QImage decodeUpright(QSize atLeast = QSize()) const;

    // The most memory that decodeUpright(atLeast) holds at once, the encoded bytes included, told
    // from the stored size and the bytes a pixel costs the format: the decoded pixel, a 32-bit copy
    // where one is made at full size, and the decoder's own buffers, for a TIFF no fewer than the
    // strip or tile its header says libtiff holds whole.
    qint64 decodingPeak(QSize atLeast = QSize()) const;

    // libheif refuses any image, tile or grid wider or taller than this before it allocates: the
    // side of the largest square whose decoding by libheif stays within the allocation limit
    // (8757 pixels, more than a 48-megapixel camera's 8064).
    static int heifSideLimit();

private:
    enum class Decoder { qt, heif };

    ImageSource(Decoder decoder, const QByteArray &data, QSize storedSize, QSize uprightSize, int decodedBits,
                qint64 chunkBytes);

    Decoder m_decoder;
    QByteArray m_data;
    QSize m_storedSize;
    QSize m_uprightSize;
    int m_decodedBits;
    // What the decoder holds beside the image in whole strips or tiles, when it is told by them.
    qint64 m_chunkBytes;
};

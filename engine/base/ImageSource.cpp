#include "ImageSource.h"

#include "TiffLayout.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QtEndian>
#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

void prepareDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(ImageSource::allocationLimitMB);
        // Registers libheif's decoders; never undone, as another thread may decode at any time.
        heif_init(nullptr);
    });
}

// What a decoder keeps beside the image it makes (row buffers, tables), measured at under 0.4 bytes
// a pixel for every format the cover benchmark decodes.
constexpr double decoderBytesPerPixel = 0.4;
// libheif holds the decoded YCbCr planes (2.5 bytes a pixel with alpha) and the interleaved RGB(A)
// it converts them to (up to 4) at the same time, with some room to spare.
constexpr double heifBytesPerPixel = 7;

// The one format every decoded image is brought to, in place where Qt can.
QImage::Format workingFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QImage inWorkingForm(QImage image)
{
    if (image.isNull())
        return image;
    image.convertTo(workingFormat(image));
    const QColorSpace sRgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != sRgb)
        image.convertToColorSpace(sRgb);
    return image;
}

// ---- Qt's image plugins

std::unique_ptr<QBuffer> bufferOver(const QByteArray &data)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

struct Sizes
{
    QSize stored;
    QSize upright;
    // Of a pixel as the decoder gives it, before it is brought to 32 bits; 0 when unknown.
    int decodedBits = 0;
};

bool turnsAQuarter(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

Sizes qtSizes(const QByteArray &data)
{
    const auto buffer = bufferOver(data);
    QImageReader reader(buffer.get());
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return {};
    QSize size = reader.size();
    const QImageIOHandler::Transformations transformation = reader.transformation();
    // Held as a number: Qt's JPEG handler answers a broken header with whatever its never-set format
    // field holds, which is no value of the enumeration, and holding it as one is undefined.
    const int format = int(reader.imageFormat());
    if (format < QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    // A few handlers learn the size only by decoding.
    if (!size.isValid())
        size = reader.read().size();
    // Some handlers answer with no format at all.
    const int bits = format != QImage::Format_Invalid
        ? int(QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel())
        : 0;
    return {size, turnsAQuarter(transformation) ? size.transposed() : size, bits};
}

// libjpeg shrinks by 1/2, 1/4 or 1/8 while decoding, at a fraction of the memory of the full image.
// Qt asks it to only below its "high quality" threshold, and then fits the result to the size asked
// for without smoothing: asking for the libjpeg size itself leaves at most one pixel to that fit.
std::optional<QSize> jpegScaledSize(QSize stored, QSize atLeast)
{
    if (!atLeast.isValid() || atLeast.isEmpty())
        return std::nullopt;
    for (const int denominator : {8, 4, 2}) {
        const QSize scaled(stored.width() / denominator, stored.height() / denominator);
        if (scaled.width() >= atLeast.width() && scaled.height() >= atLeast.height())
            return scaled;
    }
    return std::nullopt;
}

// The largest whole factor that keeps `atLeast`; 1 when there is none to keep.
int reductionFactor(QSize size, QSize atLeast)
{
    if (!atLeast.isValid() || atLeast.isEmpty())
        return 1;
    return std::max(1, std::min(size.width() / atLeast.width(), size.height() / atLeast.height()));
}

// Averages blocks of factor × factor pixels straight from the decoded form, converting a band of
// rows at a time: an indexed, grey or 24-bit image never exists at full size in 32 bits.
QImage reducedInBands(const QImage &image, QImage::Format format, int factor)
{
    constexpr int bandRows = 64;
    const int width = (image.width() + factor - 1) / factor;
    const int height = (image.height() + factor - 1) / factor;
    QImage reduced(width, height, format);
    if (reduced.isNull())
        return {};
    reduced.setColorSpace(image.colorSpace());
    std::vector<quint64> sums(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const int rows = std::min(factor, image.height() - y * factor);
        std::fill(sums.begin(), sums.end(), 0);
        for (int first = 0; first < rows; first += bandRows) {
            const int count = std::min(bandRows, rows - first);
            const QImage band = image.copy(0, y * factor + first, image.width(), count).convertToFormat(format);
            for (int row = 0; row < count; ++row) {
                const auto *pixels = reinterpret_cast<const QRgb *>(band.constScanLine(row));
                for (int x = 0; x < image.width(); ++x) {
                    quint64 *sum = &sums[size_t(x / factor) * 4];
                    sum[0] += qRed(pixels[x]);
                    sum[1] += qGreen(pixels[x]);
                    sum[2] += qBlue(pixels[x]);
                    sum[3] += qAlpha(pixels[x]);
                }
            }
        }
        auto *out = reinterpret_cast<QRgb *>(reduced.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint64 count = quint64(rows) * quint64(std::min(factor, image.width() - x * factor));
            const quint64 *sum = &sums[size_t(x) * 4];
            const auto mean = [&](int channel) { return int((sum[channel] + count / 2) / count); };
            out[x] = qRgba(mean(0), mean(1), mean(2), mean(3));
        }
    }
    return reduced;
}

QImage qtDecode(const QByteArray &data, QSize stored, QSize atLeast)
{
    const auto buffer = bufferOver(data);
    QImageReader reader(buffer.get());
    reader.setAutoTransform(true);
    if (reader.format() == "jpeg") {
        const QSize storedAtLeast = turnsAQuarter(reader.transformation()) ? atLeast.transposed() : atLeast;
        if (const std::optional<QSize> scaled = jpegScaledSize(stored, storedAtLeast)) {
            reader.setScaledSize(*scaled);
            reader.setQuality(49);
        }
    }
    QImage image = reader.read();
    // Bringing a shallower image to 32 bits is a copy of its own: shrink it on the way there.
    if (!image.isNull() && image.depth() != 32) {
        if (const int factor = reductionFactor(image.size(), atLeast); factor > 1)
            image = reducedInBands(image, workingFormat(image), factor);
    }
    return inWorkingForm(std::move(image));
}

// Qt's TIFF reader fills a 32-bit image through libtiff's RGBA interface, which decodes a whole
// strip or tile into a buffer of its own (a single uncompressed strip it reads in small pieces); at
// other depths it goes row by row and holds a tile only. libtiff also reads each strip or tile as
// stored in one piece. A TIFF whose layout cannot be told is taken to be one strip.
qint64 tiffChunkBytes(const QByteArray &data, const Sizes &sizes)
{
    const std::optional<TiffLayout> layout = TiffLayout::read(data);
    if (!layout || layout->width != sizes.stored.width() || layout->height != sizes.stored.height()) {
        const int bits = sizes.decodedBits > 0 ? sizes.decodedBits : 32;
        return data.size() + qint64(sizes.stored.width()) * sizes.stored.height() * bits / 8;
    }
    const bool wholeChunks = sizes.decodedBits == 32 || sizes.decodedBits == 0 || layout->tiled;
    return layout->largestStoredChunk + (wholeChunks ? layout->largestDecodedChunk : 0);
}

// ---- BMP

// Whether `data`, when it is a BMP file, holds the pixels its header declares. A BMP header of a few
// bytes may declare any size, and Qt's reader makes the whole image before it finds the bytes
// missing, so a file that cannot hold its pixels is refused by its header. Uncompressed rows are
// padded to four bytes (the last row's padding may be left out); a run-length code gives at most 255
// pixels for two bytes. Its end code could leave the rest of a larger image blank, but no cover is
// mostly blank.
bool holdsItsPixels(const QByteArray &data)
{
    constexpr qsizetype fileHeader = 14;
    if (data.size() < fileHeader + 16 || !data.startsWith("BM"))
        return true;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qint64 offset = qFromLittleEndian<quint32>(bytes + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(bytes + fileHeader);
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    if (infoSize == 12) {
        width = qFromLittleEndian<quint16>(bytes + fileHeader + 4);
        height = qFromLittleEndian<quint16>(bytes + fileHeader + 6);
        bits = qFromLittleEndian<quint16>(bytes + fileHeader + 10);
    } else if (infoSize >= 40 && data.size() >= fileHeader + 20) {
        width = qFromLittleEndian<qint32>(bytes + fileHeader + 4);
        height = std::abs(qint64(qFromLittleEndian<qint32>(bytes + fileHeader + 8)));
        bits = qFromLittleEndian<quint16>(bytes + fileHeader + 14);
        compression = qFromLittleEndian<quint32>(bytes + fileHeader + 16);
    } else {
        return true;
    }
    if (width <= 0 || height <= 0 || bits <= 0)
        return true;
    constexpr quint32 rle8 = 1;
    constexpr quint32 rle4 = 2;
    const qint64 held = data.size() - std::min<qint64>(offset, data.size());
    if (compression == rle8 || compression == rle4)
        return held >= (width * height + 254) / 255 * 2;
    const qint64 rowBytes = (width * bits + 7) / 8;
    const qint64 stride = (width * bits + 31) / 32 * 4;
    // In floating point: the product may pass 64 bits.
    return double(held) >= double(stride) * double(height - 1) + double(rowBytes);
}

// ---- libheif

struct HeifDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image *image) const { heif_image_release(image); }
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
template<typename T>
using HeifPointer = std::unique_ptr<T, HeifDeleter>;

bool isHeif(const QByteArray &data)
{
    const int length = int(std::min<qsizetype>(data.size(), INT_MAX));
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(data.constData()), length)
        == heif_filetype_yes_supported;
}

// The primary image, the one a viewer shows first. `context` must outlive the handle's use.
HeifPointer<heif_image_handle> heifPrimaryImage(heif_context *context, const QByteArray &data)
{
    heif_context_set_maximum_image_size_limit(context, ImageSource::heifSideLimit());
    if (heif_context_read_from_memory(context, data.constData(), size_t(data.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
        return {};
    return HeifPointer<heif_image_handle>(handle);
}

Sizes heifSizes(const QByteArray &data)
{
    const HeifPointer<heif_context> context(heif_context_alloc());
    const auto handle = heifPrimaryImage(context.get(), data);
    if (!handle)
        return {};
    // ispe is the size coded; the handle's own size has rotations and crops applied.
    return {QSize(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get())),
            QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()))};
}

QColorSpace heifColorSpace(const heif_image_handle *handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
    if (profile.isEmpty()
        || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return QColorSpace::fromIccProfile(profile);
}

QImage heifDecode(const QByteArray &data, QSize atLeast)
{
    const HeifPointer<heif_context> context(heif_context_alloc());
    const auto handle = heifPrimaryImage(context.get(), data);
    if (!handle)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const HeifPointer<heif_image> image(decoded);
    if (error.code != heif_error_Ok || !image)
        return {};
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const QSize size(heif_image_get_width(image.get(), heif_channel_interleaved),
                        heif_image_get_height(image.get(), heif_channel_interleaved));
    // The header's size is what every check saw; the size coded in the stream may differ from it.
    const QSize claimed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!pixels || size != claimed || size.isEmpty())
        return {};
    const QImage::Format format = !alpha ? QImage::Format_RGB888
        : heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                  : QImage::Format_RGBA8888;
    // The view borrows libheif's plane, which goes with `image`: the conversion is the copy, and
    // when a smaller image will do, the reduction is.
    QImage view(pixels, size.width(), size.height(), stride, format);
    view.setColorSpace(heifColorSpace(handle.get()));
    const int factor = reductionFactor(size, atLeast);
    QImage converted = factor > 1 ? reducedInBands(view, workingFormat(view), factor)
                                  : view.convertedTo(workingFormat(view));
    return inWorkingForm(std::move(converted));
}

} // namespace

ImageSource::ImageSource(Decoder decoder, const QByteArray &data, QSize storedSize, QSize uprightSize, int decodedBits,
                         qint64 chunkBytes)
    : m_decoder(decoder)
    , m_data(data)
    , m_storedSize(storedSize)
    , m_uprightSize(uprightSize)
    , m_decodedBits(decodedBits)
    , m_chunkBytes(chunkBytes)
{
}

int ImageSource::heifSideLimit()
{
    return int(std::sqrt(double(largestData) / heifBytesPerPixel));
}

qint64 ImageSource::decodingPeak(QSize atLeast) const
{
    double perPixel = heifBytesPerPixel;
    if (m_decoder == Decoder::qt) {
        // A reader that cannot tell is taken to give 32 bits; Qt's own check still stops one that
        // gives more.
        const double decoded = m_decodedBits > 0 ? m_decodedBits / 8.0 : 4;
        // Another depth is brought to 32 bits in bands when the image shrinks, else in a whole copy.
        const bool wholeCopy = decoded != 4 && reductionFactor(m_uprightSize, atLeast) == 1;
        perPixel = decoded + (wholeCopy ? 4 : 0) + decoderBytesPerPixel;
    }
    const double pixels = double(m_storedSize.width()) * double(m_storedSize.height());
    // The allowance for the decoder's own buffers covers a TIFF's strips and tiles up to its size.
    const double beyondAllowance = std::max(0.0, double(m_chunkBytes) - decoderBytesPerPixel * pixels);
    return m_data.size() + qint64(std::ceil(pixels * perPixel + beyondAllowance));
}

std::optional<ImageSource> ImageSource::open(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    prepareDecoders();
    const Decoder decoder = isHeif(data) ? Decoder::heif : Decoder::qt;
    if (decoder == Decoder::qt && !holdsItsPixels(data))
        return std::nullopt;
    const Sizes sizes = decoder == Decoder::heif ? heifSizes(data) : qtSizes(data);
    if (sizes.stored.width() <= 0 || sizes.stored.height() <= 0 || sizes.upright.isEmpty())
        return std::nullopt;
    const qint64 chunk = decoder == Decoder::qt && TiffLayout::isTiff(data) ? tiffChunkBytes(data, sizes) : 0;
    return ImageSource(decoder, data, sizes.stored, sizes.upright, sizes.decodedBits, chunk);
}

QImage ImageSource::decodeUpright(QSize atLeast) const
{
    // Qt's readers check their allocation limit against the size they decode, which may be scaled,
    // and against that image alone.
    if (decodingPeak(atLeast) > largestData)
        return {};
    switch (m_decoder) {
    case Decoder::qt:
        return qtDecode(m_data, m_storedSize, atLeast);
    case Decoder::heif:
        return heifDecode(m_data, atLeast);
    }
    return {};
}

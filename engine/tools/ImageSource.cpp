/*
 * Turns encoded image bytes into an upright sRGB picture, with libheif for the data it recognises
 * as supported and Qt's readers for the rest. Opening sets up both libraries, picks the decoder
 * and reads the stored size without keeping any pixels; the decoder, bytes and size then stay in
 * the object. Decoding parses the bytes afresh through the same decoder and passes the result
 * through one colour conversion. Failures surface as no value on opening and as a null image on
 * decoding.
 */
#include "ImageSource.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <libheif/heif.h>

#include <climits>
#include <memory>
#include <mutex>

namespace {

// Runs from open(), the one way to get an ImageSource from outside the class, so the setup is done
// before any decodeUpright().
void prepareDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(ImageSource::allocationLimitMB);
        // Registers libheif's decoders; never undone, as another thread may decode at any time.
        heif_init(nullptr);
    });
}

bool withinAllocationLimit(QSize size)
{
    // Widening the width first keeps the product out of int: 12000 × 12000 × 4 is 576,000,000
    // bytes, over the limit of 536,870,912, while 11585 × 11585 × 4 is 536,848,900 and passes.
    return qint64(size.width()) * size.height() * 4 <= qint64(ImageSource::allocationLimitMB) * 1024 * 1024;
}

// ---- Qt's image plugins

std::unique_ptr<QBuffer> bufferOver(const QByteArray &data)
{
    // The reader only borrows its device, so callers declare the buffer before the reader, which
    // is then destroyed first.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

QSize qtStoredSize(const QByteArray &data)
{
    const auto buffer = bufferOver(data);
    QImageReader reader(buffer.get());
    // Keeps the fallback read below from swapping width and height for a photo with a quarter-turn
    // flag.
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    // A few handlers learn the size only by decoding.
    return size.isValid() ? size : reader.read().size();
}

QImage qtDecode(const QByteArray &data)
{
    const auto buffer = bufferOver(data);
    QImageReader reader(buffer.get());
    reader.setAutoTransform(true);
    return reader.read();
}

// ---- libheif

struct HeifDeleter
{
    // One deleter for the four libheif types; overload resolution picks the matching release call.
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image *image) const { heif_image_release(image); }
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
template<typename T>
using HeifPointer = std::unique_ptr<T, HeifDeleter>;

bool isHeif(const QByteArray &data)
{
    // libheif takes the length as an int, so a larger array is clamped rather than wrapped to a
    // negative number.
    const int length = int(std::min<qsizetype>(data.size(), INT_MAX));
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(data.constData()), length)
        == heif_filetype_yes_supported;
}

// The primary image, the one a viewer shows first. `context` must outlive the handle's use.
HeifPointer<heif_image_handle> heifPrimaryImage(heif_context *context, const QByteArray &data)
{
    if (heif_context_read_from_memory(context, data.constData(), size_t(data.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
        return {};
    return HeifPointer<heif_image_handle>(handle);
}

QSize heifStoredSize(const QByteArray &data)
{
    // Declared before the handle, so it is freed after it.
    const HeifPointer<heif_context> context(heif_context_alloc());
    const auto handle = heifPrimaryImage(context.get(), data);
    if (!handle)
        return {};
    // ispe is the coded size; the handle's own size has rotations and crops applied.
    return QSize(heif_image_handle_get_ispe_width(handle.get()),
                 heif_image_handle_get_ispe_height(handle.get()));
}

// Reads ICC profiles only. For any other kind, or none, the colour space returned is invalid, and
// inSRgb() then leaves the pixels as they are.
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

// Rotations and crops need no step here: libheif's default options apply them while decoding.
QImage heifDecode(const QByteArray &data)
{
    const HeifPointer<heif_context> context(heif_context_alloc());
    const auto handle = heifPrimaryImage(context.get(), data);
    if (!handle)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
    // Brings deeper images down to 8 bits a channel, to fit the 3-byte and 4-byte pixels of the
    // QImage formats below.
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(
        handle.get(), &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // Takes ownership before the error check, so that every return releases the image.
    const HeifPointer<heif_image> image(decoded);
    if (error.code != heif_error_Ok || !image)
        return {};
    // The bytes from one row to the next, which may exceed the pixels' own: 101 RGB pixels fill
    // 303 bytes, and a row may be padded beyond that.
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return {};
    const QImage::Format format = !alpha ? QImage::Format_RGB888
        : heif_image_handle_is_premultiplied_alpha(handle.get()) ? QImage::Format_RGBA8888_Premultiplied
                                                                  : QImage::Format_RGBA8888;
    // The view borrows libheif's plane, which goes with `image`: copy before it does.
    QImage result = QImage(pixels, width, height, stride, format).copy();
    // Only labels the pixels with their profile; inSRgb() does the converting.
    result.setColorSpace(heifColorSpace(handle.get()));
    return result;
}

// ----

QImage inSRgb(QImage image)
{
    const QColorSpace sRgb(QColorSpace::SRgb);
    // Converting from an invalid colour space is not possible, so an untagged image passes through
    // as sRGB.
    if (image.isNull() || !image.colorSpace().isValid() || image.colorSpace() == sRgb)
        return image;
    // Qt's colour transforms work on 32-bit RGB only (not on indexed or grey pixels).
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.convertToColorSpace(sRgb);
    return image;
}

} // namespace

ImageSource::ImageSource(Decoder decoder, const QByteArray &data, QSize storedSize)
    : m_decoder(decoder)
    , m_data(data)
    , m_storedSize(storedSize)
{
}

std::optional<ImageSource> ImageSource::open(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    prepareDecoders();
    const Decoder decoder = isHeif(data) ? Decoder::heif : Decoder::qt;
    const QSize size = decoder == Decoder::heif ? heifStoredSize(data) : qtStoredSize(data);
    // Catches both forms of failure: a default QSize is -1 × -1, and a null image's size is 0 × 0.
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return ImageSource(decoder, data, size);
}

QImage ImageSource::decodeUpright() const
{
    switch (m_decoder) {
    case Decoder::qt:
        return inSRgb(qtDecode(m_data));
    case Decoder::heif:
        // Qt's readers check their allocation limit themselves; libheif allows far more.
        return withinAllocationLimit(m_storedSize) ? inSRgb(heifDecode(m_data)) : QImage();
    }
    return {};
}

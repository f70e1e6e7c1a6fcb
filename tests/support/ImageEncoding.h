#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <libheif/heif.h>

// Encoded images made at run time, for the tests and the benchmarks.
namespace ImageEncoding {

// `image` encoded as `format` ("png", "jpeg", …); empty when Qt cannot write it.
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// `source` as HEIC through libheif's HEVC encoder (Qt writes no HEIF); empty when libheif has no
// HEVC encoder or encoding fails.
inline QByteArray heic(const QImage &source)
{
    heif_init(nullptr);
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) {
        heif_deinit();
        return {};
    }
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    QByteArray bytes;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
            == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code
            == heif_error_Ok) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userData) {
                               static_cast<QByteArray *>(userData)->append(static_cast<const char *>(data),
                                                                            qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code != heif_error_Ok
            || heif_context_write(context, &writer, &bytes).code != heif_error_Ok)
            bytes.clear();
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return bytes;
}

} // namespace ImageEncoding

// Normalizes large cover images and prints, for each, the time and the peak memory that the cover
// load added to this process (decoding, conversions, scaling and encoding).
//
//   marlowen-cover-bench [--side N]
//
// The encoded images are made in memory first; only the load itself is measured.

#include "PeakMemory.h"
#include "tools/CoverProcessor.h"
#include "tools/ImageSource.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <libheif/heif.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// Two halves of different colours, so that the encoders have something to code.
QImage halves(int side, QImage::Format format)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    for (int y = 0; y < side / 2; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), side, qRgb(200, 120, 40));
    return image.convertToFormat(format);
}

// libheif's HEVC encoder, when it has one; nothing otherwise.
QByteArray heic(const QImage &source)
{
    heif_init(nullptr);
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    QByteArray bytes;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
        && heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
            == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok) {
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_writer writer{1, [](heif_context *, const void *data, size_t size, void *userData) {
                               static_cast<QByteArray *>(userData)->append(static_cast<const char *>(data), qsizetype(size));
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
    return bytes;
}

struct Case
{
    const char *name;
    std::function<QByteArray()> make;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int side = 11000;
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--side")); at >= 0 && at + 1 < arguments.size())
        side = arguments[at + 1].toInt();

    const Case cases[] = {
        {"RGB PNG", [&] { return encoded(halves(side, QImage::Format_RGB32), "png"); }},
        {"RGBA PNG", [&] { return encoded(halves(side, QImage::Format_ARGB32), "png"); }},
        {"indexed PNG", [&] { return encoded(halves(side, QImage::Format_Indexed8), "png"); }},
        {"grey PNG", [&] { return encoded(halves(side, QImage::Format_Grayscale8), "png"); }},
        {"JPEG", [&] { return encoded(halves(side, QImage::Format_RGB32), "jpeg"); }},
        {"HEIC", [&] { return heic(halves(side, QImage::Format_RGB32)); }},
    };
    std::printf("%-12s %7s %10s %9s %12s\n", "image", "side", "bytes", "seconds", "peak MB");
    for (const Case &entry : cases) {
        const QByteArray bytes = entry.make();
        const double before = PeakMemory::residentMegabytes();
        PeakMemory::resetPeak();
        QElapsedTimer timer;
        timer.start();
        const char *outcome = "";
        try {
            CoverProcessor::normalize(bytes, CoverProcessor::maxSide);
        } catch (const CoverProcessor::ProcessingError &error) {
            outcome = error.what();
        }
        const double seconds = timer.elapsed() / 1000.0;
        std::printf("%-12s %7d %10lld %9.2f %12.0f %s\n", entry.name, side, static_cast<long long>(bytes.size()),
                    seconds, PeakMemory::peakMegabytes() - before, outcome);
    }
    std::printf("allocation limit: %d MB\n", ImageSource::allocationLimitMB);
    return 0;
}

// Normalizes large cover images and prints, for each, the time and the peak memory that the cover
// load added to this process (decoding, conversions, scaling and encoding), and that peak with the
// encoded bytes the load holds all along.
//
//   marlowen-cover-bench [--side N] [--only NAME]…
//   marlowen-cover-bench --file IMAGE
//   marlowen-cover-bench --embedded AUDIO
//
// The encoded images are made in memory first; only the load itself is measured. --file reads a
// chosen cover file as the application does and prints the peak that added; --embedded extracts
// the attached picture of an audio file and prints the peak of the largest tool run.

#include "engine/CoverFile.h"
#include "ImageEncoding.h"
#include "PeakMemory.h"
#include "TiffBytes.h"
#include "tools/CoverExtractor.h"
#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <exception>
#include <functional>
#include <sys/resource.h>

namespace {

// Two halves of different colours, so that the encoders have something to code.
QImage halves(int side, QImage::Format format)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    for (int y = 0; y < side / 2; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), side, qRgb(200, 120, 40));
    return image.convertToFormat(format);
}

struct Case
{
    const char *name;
    std::function<QByteArray()> make;
};

int readCoverFile(const QString &path)
{
    const double before = PeakMemory::residentMegabytes();
    PeakMemory::resetPeak();
    QString outcome = QStringLiteral("read");
    qint64 size = 0;
    try {
        size = CoverFile::read(path).size();
    } catch (const std::exception &error) {
        outcome = QString::fromUtf8(error.what());
    }
    std::printf("file %s: %lld bytes, peak %.0f MB, %s\n", qPrintable(path), static_cast<long long>(size),
                PeakMemory::peakMegabytes() - before, qPrintable(outcome));
    return 0;
}

int extractEmbedded(const QString &path)
{
    const FFmpegTools tools(QUrl::fromLocalFile(QStringLiteral(MARLOWEN_BENCH_HELPERS_DIR)));
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    try {
        const std::optional<Cover> cover = CoverExtractor(tools).extractCover(QUrl::fromLocalFile(path));
        outcome = cover ? QStringLiteral("cover of %1 bytes").arg(cover->imageData.size()) : QStringLiteral("no cover");
    } catch (const std::exception &error) {
        outcome = QString::fromUtf8(error.what());
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("embedded %s: %.2f s, largest tool run %.0f MB, %s\n", qPrintable(path), timer.elapsed() / 1000.0,
                children.ru_maxrss / 1024.0, qPrintable(outcome));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int side = 11000;
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--file")); at >= 0 && at + 1 < arguments.size())
        return readCoverFile(arguments[at + 1]);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--embedded")); at >= 0 && at + 1 < arguments.size())
        return extractEmbedded(arguments[at + 1]);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--side")); at >= 0 && at + 1 < arguments.size())
        side = arguments[at + 1].toInt();

    const Case cases[] = {
        {"RGB PNG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGB32), "png"); }},
        {"RGBA PNG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_ARGB32), "png"); }},
        {"indexed PNG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_Indexed8), "png"); }},
        {"grey PNG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_Grayscale8), "png"); }},
        {"16-bit PNG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGBA64), "png"); }},
        {"JPEG", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGB32), "jpeg"); }},
        {"TIFF", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGB32), "tiff"); }},
        {"RGBA TIFF", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_ARGB32), "tiff"); }},
        {"1-strip TIFF", [&] { return TiffBytes::encoded(halves(side, QImage::Format_RGB32), 3, TiffBytes::Layout::oneDeflatedStrip); }},
        {"1-strip RGBA TIFF", [&] { return TiffBytes::encoded(halves(side, QImage::Format_ARGB32), 4, TiffBytes::Layout::oneDeflatedStrip); }},
        {"BMP", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGB32), "bmp"); }},
        {"WebP", [&] { return ImageEncoding::encoded(halves(side, QImage::Format_RGB32), "webp"); }},
        {"HEIC", [&] { return ImageEncoding::heic(halves(side, QImage::Format_RGB32)); }},
    };
    QStringList only;
    for (qsizetype at = arguments.indexOf(QStringLiteral("--only")); at >= 0 && at + 1 < arguments.size();
         at = arguments.indexOf(QStringLiteral("--only"), at + 2))
        only.append(arguments[at + 1]);
    std::printf("%-12s %7s %10s %9s %9s %16s\n", "image", "side", "bytes", "seconds", "peak MB", "with bytes MB");
    for (const Case &entry : cases) {
        if (!only.isEmpty() && !only.contains(QLatin1String(entry.name)))
            continue;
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
        const double peak = PeakMemory::peakMegabytes() - before;
        std::printf("%-12s %7d %10lld %9.2f %9.0f %16.0f %s\n", entry.name, side, static_cast<long long>(bytes.size()),
                    seconds, peak, peak + bytes.size() / 1048576.0, outcome);
    }
    std::printf("allocation limit: %d MB\n", ImageSource::allocationLimitMB);
    return 0;
}

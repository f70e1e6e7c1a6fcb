// Normalizes large cover images and prints, for each, the time and the peak memory that the cover
// load added to this process (decoding, conversions, scaling and encoding), and that peak with the
// encoded bytes the load holds all along.
//
//   marlowen-cover-bench [--side N] [--only NAME]…
//   marlowen-cover-bench --file IMAGE
//   marlowen-cover-bench --embedded AUDIO
//   marlowen-cover-bench --analyze AUDIO [--six]
//   marlowen-cover-bench --build AUDIO
//   marlowen-cover-bench --pictures FOLDER [--mib N]
//
// The encoded images are made in memory first; only the load itself is measured. --file reads a
// chosen cover file as the application does and prints the peak that added; --embedded extracts
// the attached picture of an audio file and prints the peak of the largest tool run. --analyze
// analyses an audio file (six times at once with --six, as an import does), --build analyses it and
// builds a book of it alone; each prints the largest tool run, the most the tool runs held at once
// and the peak of this process. --pictures makes, in FOLDER, a source of each kind with N MiB of
// pictures (600 by default; kept for later runs) and analyses and builds each in a process of its
// own.

#include "engine/CoverFile.h"
#include "ImageEncoding.h"
#include "PeakMemory.h"
#include "PictureFixtures.h"
#include "TiffBytes.h"
#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"
#include "tools/CoverExtractor.h"
#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>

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

FFmpegTools benchTools()
{
    return FFmpegTools(QUrl::fromLocalFile(QStringLiteral(MARLOWEN_BENCH_HELPERS_DIR)));
}

double residentMegabytesOf(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The most the tool runs of this process held at once, summed over them, sampled every few
// milliseconds.
class ToolRunSampler
{
public:
    ToolRunSampler()
        : m_thread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                double sum = 0;
                for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
                    if (!children.open(QIODevice::ReadOnly))
                        continue;
                    for (const QByteArray &pid : children.readAll().split(' ')) {
                        if (!pid.trimmed().isEmpty())
                            sum += residentMegabytesOf(QString::fromLatin1(pid.trimmed()));
                    }
                }
                m_most = std::max(m_most.load(), sum);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }

    double most() const { return m_most; }

private:
    std::atomic<double> m_most = 0;
    std::jthread m_thread;
};

double largestToolRun()
{
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return children.ru_maxrss / 1024.0;
}

void printRun(const char *what, const QString &path, double seconds, double atOnce, const QString &outcome)
{
    std::printf("%s %s: %.2f s, largest tool run %.0f MB, tool runs at once %.0f MB, this process %.0f MB, %s\n", what,
                qPrintable(QFileInfo(path).fileName()), seconds, largestToolRun(), atOnce, PeakMemory::peakMegabytes(),
                qPrintable(outcome));
}

QString described(const AudioFileInfo &info)
{
    return QStringLiteral("%1, %2 s, cover %3, streams %4")
        .arg(info.codec, QString::number(info.duration), info.hasEmbeddedCover ? QStringLiteral("yes") : QStringLiteral("no"),
             info.streams.join(u' '));
}

int analyzeSource(const QString &path, bool six)
{
    PeakMemory::resetPeak();
    const ToolRunSampler sampler;
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    const AudioAnalyzer analyzer(benchTools());
    if (six) {
        std::mutex lock;
        analyzer.analyze(QList<QUrl>(6, QUrl::fromLocalFile(path)), AudioAnalyzer::defaultMaxConcurrent,
                         [&](const QUrl &, const AudioAnalyzer::Outcome &result) {
                             const std::lock_guard guard(lock);
                             if (const AudioFileInfo *info = std::get_if<AudioFileInfo>(&result))
                                 outcome = described(*info);
                             else if (outcome.isEmpty())
                                 outcome = QStringLiteral("failed");
                         });
    } else {
        try {
            outcome = described(analyzer.analyze(QUrl::fromLocalFile(path)));
        } catch (const std::exception &error) {
            outcome = QString::fromUtf8(error.what());
        }
    }
    printRun(six ? "six analyses of" : "analysed", path, timer.elapsed() / 1000.0, sampler.most(), outcome);
    return 0;
}

int buildSource(const QString &path)
{
    PeakMemory::resetPeak();
    const ToolRunSampler sampler;
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    const QTemporaryDir work;
    try {
        const AudioFileInfo info = AudioAnalyzer(benchTools()).analyze(QUrl::fromLocalFile(path));
        Audiobook book;
        book.metadata.title = QStringLiteral("Pictures");
        book.metadata.author = QStringLiteral("Marlowen");
        Chapter chapter;
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = info.url;
        chapter.title = QStringLiteral("Chapter 1");
        chapter.analysis.value = Chapter::Analysis::Ready{info};
        book.chapters.append(chapter);
        QDir(work.path()).mkpath(QStringLiteral("out"));
        const BuildResult result = M4BBuilder(benchTools(), QUrl::fromLocalFile(work.filePath(QStringLiteral("work"))))
                                       .build(book, EncodingSettings(), QUrl::fromLocalFile(work.filePath(QStringLiteral("out"))), {});
        outcome = QStringLiteral("%1, %2 s")
                      .arg(QString::fromLatin1(QMetaEnum::fromType<ProcessingMode>().valueToKey(int(result.processingMode))))
                      .arg(result.duration, 0, 'f', 2);
    } catch (const std::exception &error) {
        outcome = QString::fromUtf8(error.what());
    }
    printRun("built", path, timer.elapsed() / 1000.0, sampler.most(), outcome);
    return 0;
}

// The pictures of a source of `kind` of `bytes` in all: one picture, or as many as that takes where
// one holds at most 16 MiB (a FLAC block, an ID3v2.2 frame), or where ffmpeg reads none of more than
// 256 MiB (a Matroska attachment). An ID3v2 tag holds at most 256 MiB, so its pictures add up to
// 250 MiB at most.
std::pair<int, qint64> picturesOf(PictureFixtures::Kind kind, qint64 bytes)
{
    using Kind = PictureFixtures::Kind;
    const auto pieces = [](qint64 all, qint64 largest) {
        const int count = int((all + largest - 1) / largest);
        return std::pair<int, qint64>{count, all / count};
    };
    switch (kind) {
    case Kind::flac: return pieces(bytes, 15 << 20);
    case Kind::mp3v22: return pieces(std::min<qint64>(bytes, qint64(250) << 20), 15 << 20);
    case Kind::mka: return pieces(bytes, qint64(200) << 20);
    case Kind::mp3v23:
    case Kind::mp3v24:
    case Kind::aiff:
    case Kind::wav: return {1, std::min<qint64>(bytes, qint64(250) << 20)};
    default: return {1, bytes};
    }
}

int measurePictures(const QString &folder, qint64 mib, const QString &self)
{
    QDir().mkpath(folder);
    for (const PictureFixtures::Kind kind : PictureFixtures::kinds) {
        const auto [count, each] = picturesOf(kind, mib << 20);
        const QString name = QString::fromLatin1(PictureFixtures::name(kind)).toLower();
        const QString path = QDir(folder).filePath(
            QStringLiteral("%1-%2x%3.%4")
                .arg(QString(name).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-")))
                .arg(count)
                .arg(each)
                .arg(PictureFixtures::extension(kind)));
        if (!QFileInfo::exists(path)) {
            QString error;
            if (!PictureFixtures::make(benchTools(), kind, path, 20, each, count, &error)) {
                std::printf("%s: not made: %s\n", PictureFixtures::name(kind), qPrintable(error));
                continue;
            }
        }
        std::printf("%s, %d × %.0f MiB of pictures (%s):\n", PictureFixtures::name(kind), count, each / 1048576.0,
                    qPrintable(path));
        std::fflush(stdout);
        for (const QStringList &run : {QStringList{"--analyze", path}, QStringList{"--analyze", path, "--six"},
                                       QStringList{"--build", path}}) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start(self, run);
            process.waitForFinished(-1);
        }
    }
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
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--analyze")); at >= 0 && at + 1 < arguments.size())
        return analyzeSource(arguments[at + 1], arguments.contains(QStringLiteral("--six")));
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--build")); at >= 0 && at + 1 < arguments.size())
        return buildSource(arguments[at + 1]);
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--pictures")); at >= 0 && at + 1 < arguments.size()) {
        const qsizetype mib = arguments.indexOf(QStringLiteral("--mib"));
        return measurePictures(arguments[at + 1], mib >= 0 && mib + 1 < arguments.size() ? arguments[mib + 1].toLongLong() : 600,
                               QCoreApplication::applicationFilePath());
    }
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

/*
 * Checks CoverProcessor::normalize, which turns image bytes into a square JPEG whose side is at
 * most a given maximum, and reports how it got there. The input pictures are built in memory from
 * flat areas of colour, so a few probed points in the output show whether it was cropped,
 * letterboxed, turned or converted rightly. Each data function fills the table that the test of
 * the same name reads row by row. HEIF rows depend on an encoder that may be absent: they then
 * hold empty bytes, and the test skips them.
 */
#include "TestSupport.h"
#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"
#include "model/CancellationError.h"

#include <QTest>

// Test data travels through QVariant, so a column's type has to be declared to the meta-type
// system, at global scope and before its first use.
Q_DECLARE_METATYPE(CoverProcessor::Adjustment)

class CoverProcessorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizes_data();
    void normalizes();
    void endsOnceStopped();
    void refuses_data();
    void refuses();
    void heifSizeClaims_data();
    void heifSizeClaims();
};

namespace {

using Adjustment = CoverProcessor::Adjustment;
using Kind = CoverProcessor::ProcessingError::Kind;

// A colour the output must show at a point, within JPEG's error.
struct Probe
{
    // In the coordinates of the square output, not of the source picture.
    QPoint point;
    QColor color;
};
using Probes = QList<Probe>;

QImage solid(int width, int height, QColor color = Qt::darkCyan)
{
    // This format has no transparency. A new QImage holds undefined pixels, so it is filled at
    // once.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A frame of a sixth of each side: wide enough to be the whole border of a 16 × 16 rendering.
QImage framed(int width, int height, QColor outer, QColor inner)
{
    // Integer division of the longer side: 2000 × 1000 gives a frame of 333 pixels, 600 × 300 one
    // of 100.
    return TestSupport::framedImage(QSize(width, height), std::max(width, height) / 6, outer, inner);
}

// Red top half, blue bottom half.
QImage halves(int width, int height)
{
    QImage image = solid(width, height, Qt::blue);
    // With an odd height the middle row goes to the blue half: 17 rows give 8 red and 9 blue.
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, Qt::red);
    return image;
}

// Compares the channels one by one and leaves alpha out. The tolerance takes in JPEG's loss yet
// stays far below the distance between the colours the probes tell apart.
bool near(QColor actual, QColor expected)
{
    constexpr int tolerance = 16;
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QByteArray png(const QImage &image)
{
    return TestSupport::encodedImage(image, "png");
}

// A 32-bit big-endian field.
void put32(QByteArray &bytes, qsizetype at, quint32 value)
{
    // The highest byte goes first: 256 is written as 00 00 01 00. The four bytes must already
    // exist, as nothing is appended.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i) & 0xFF);
}

// The HEIF file with its first image size property ('ispe') claiming `size`.
QByteArray claimingSize(QByteArray heif, QSize size)
{
    const qsizetype ispe = heif.indexOf("ispe");
    if (ispe < 0)
        return {};
    // In the file, the four letters are followed by four bytes of version and flags, then by width
    // and height of 32 bits each, hence the offsets 8 and 12.
    put32(heif, ispe + 8, quint32(size.width()));
    put32(heif, ispe + 12, quint32(size.height()));
    return heif;
}

// The HEIF file with the output size of its image grid set to `size`; empty when it has no grid
// stored in the file's own item data ('idat'), or none with 16-bit sizes.
QByteArray withGridSize(QByteArray heif, QSize size)
{
    const qsizetype idat = heif.indexOf("idat");
    // The flags byte follows the version byte, which comes right after the four letters. Its
    // lowest bit, when set, announces 32-bit sizes, which the two-byte writes below would garble.
    if (idat < 0 || idat + 12 + 4 > heif.size() || (heif[idat + 5] & 1) != 0)
        return {};
    // version, flags, rows - 1, columns - 1, then the output width and height.
    const qsizetype output = idat + 8;
    // High byte first: 12000 is 0x2EE0, so it is stored as 2E E0.
    heif[output] = char(size.width() >> 8);
    heif[output + 1] = char(size.width() & 0xFF);
    heif[output + 2] = char(size.height() >> 8);
    heif[output + 3] = char(size.height() & 0xFF);
    return heif;
}

} // namespace

// These stand outside the unnamed namespace because the macro works only at global scope, and
// after it because it needs the types.
Q_DECLARE_METATYPE(Probes)
Q_DECLARE_METATYPE(Kind)

void CoverProcessorTest::normalizes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<Adjustment>("adjustment");
    QTest::addColumn<int>("side");
    // The size of the upright picture: a JPEG stored as 400 × 200 with orientation 6 counts as 200
    // × 400.
    QTest::addColumn<QSize>("original");
    QTest::addColumn<Probes>("probes");

    const int max = CoverProcessor::maxSide;
    // At 1400 / 3000 the frame of 500 pixels shrinks to about 233, so the point at x = 20 lies
    // inside it.
    QTest::newRow("large square shrinks")
        << png(framed(3000, 3000, Qt::red, Qt::green)) << max << Adjustment::none << 1400 << QSize(3000, 3000)
        << Probes{{{20, 700}, Qt::red}, {{700, 700}, Qt::green}};
    QTest::newRow("small square is not enlarged")
        << png(solid(1000, 1000)) << max << Adjustment::none << 1000 << QSize(1000, 1000)
        << Probes{{{500, 500}, Qt::darkCyan}};
    // 30 of 1030 rows differ (under 3 %): 15 red rows at the top and at the bottom are cut off.
    QImage banded = solid(1000, 1030, Qt::blue);
    for (int x = 0; x < 1000; ++x) {
        for (int y = 0; y < 15; ++y) {
            banded.setPixelColor(x, y, Qt::red);
            banded.setPixelColor(x, 1029 - y, Qt::red);
        }
    }
    // Output row 0 is source row 15 and output row 999 is source row 1014. A cut taken from one
    // end only would leave red at the other.
    QTest::newRow("nearly square is cropped")
        << png(banded) << max << Adjustment::cropped << 1000 << QSize(1000, 1030)
        << Probes{{{500, 0}, Qt::blue}, {{500, 999}, Qt::blue}};
    // 31 of 1031 rows is 3.007 %, so nothing is cut. Bars of about 15 columns fill up the width at
    // each side; x = 4 and x = 1026 lie in them and must show the frame's red.
    QTest::newRow("just over the tolerance is letterboxed")
        << png(framed(1000, 1031, Qt::red, Qt::green)) << max << Adjustment::letterboxed << 1031
        << QSize(1000, 1031) << Probes{{{4, 515}, Qt::red}, {{1026, 515}, Qt::red}, {{515, 515}, Qt::green}};
    // The picture becomes 1400 × 700 with bars of 350 rows above and below, so y = 100 and y =
    // 1300 lie in the bars.
    QTest::newRow("wide with a white border")
        << png(framed(2000, 1000, Qt::white, Qt::blue)) << max << Adjustment::letterboxed << 1400
        << QSize(2000, 1000)
        << Probes{{{700, 100}, Qt::white}, {{700, 1300}, Qt::white}, {{700, 700}, Qt::blue}};
    // The same shape with another border colour shows that the bars follow the picture's border
    // and are not simply white.
    QTest::newRow("wide with a red border")
        << png(framed(2000, 1000, Qt::red, Qt::blue)) << max << Adjustment::letterboxed << 1400
        << QSize(2000, 1000) << Probes{{{700, 100}, Qt::red}, {{700, 1300}, Qt::red}, {{700, 700}, Qt::blue}};
    // The picture starts at output row 150, so row 180 is source row 30, inside the transparent
    // frame of 100: the picture's own transparent pixels must turn white as well as the bars.
    QTest::newRow("transparent border gives white bars, never transparency")
        << png(framed(600, 300, Qt::transparent, Qt::blue)) << max << Adjustment::letterboxed << 600
        << QSize(600, 300) << Probes{{{300, 50}, Qt::white}, {{300, 180}, Qt::white}, {{300, 300}, Qt::blue}};
    // Orientation 6: the stored top edge goes to the right, so the red left half ends up on top.
    QImage sideways = solid(400, 200, Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            sideways.setPixelColor(x, y, Qt::red);
    QTest::newRow("Exif-turned JPEG is upright")
        << TestSupport::withExifOrientation(TestSupport::encodedImage(sideways, "jpeg"), 6) << max
        << Adjustment::letterboxed << 400 << QSize(200, 400)
        << Probes{{{200, 40}, Qt::red}, {{200, 360}, Qt::blue}};
    // Decoded at four bytes a pixel this takes 144 MB, so a limit on allocation has to leave room
    // for it.
    QTest::newRow("6000 x 6000 PNG decodes")
        << png(halves(6000, 6000)) << max << Adjustment::none << 1400 << QSize(6000, 6000)
        << Probes{{{700, 200}, Qt::red}, {{700, 1200}, Qt::blue}};
    // Large JPEGs decode shrunk: the result must be the same picture, turned the same way.
    QTest::newRow("large JPEG")
        << TestSupport::encodedImage(halves(4000, 3000), "jpeg") << max << Adjustment::letterboxed << 1400
        << QSize(4000, 3000) << Probes{{{700, 300}, Qt::red}, {{700, 1100}, Qt::blue}};
    QImage largeSideways = solid(4000, 2000, Qt::blue);
    // Writes the left 2000 of 4000 pixels in each row directly, which works because RGB32 stores
    // each pixel as one QRgb.
    for (int y = 0; y < 2000; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(largeSideways.scanLine(y)), 2000, qRgb(255, 0, 0));
    QTest::newRow("large Exif-turned JPEG")
        << TestSupport::withExifOrientation(TestSupport::encodedImage(largeSideways, "jpeg"), 6) << max
        << Adjustment::letterboxed << 1400 << QSize(2000, 4000)
        << Probes{{{700, 100}, Qt::red}, {{700, 1300}, Qt::blue}};
    // The pixels are palette positions, not colours, so shrinking by mixing the stored values
    // would give wrong colours.
    QTest::newRow("large indexed PNG")
        << png(halves(3000, 1500).convertToFormat(QImage::Format_Indexed8)) << max << Adjustment::letterboxed << 1400
        << QSize(3000, 1500) << Probes{{{700, 400}, Qt::red}, {{700, 1000}, Qt::blue}};
    // The picture keeps its size and gets bars of 16 rows, so y = 30 is source row 14 and y = 98
    // is source row 82, one in each half.
    QTest::newRow("HEIC") << TestSupport::heicImage(halves(128, 96)) << max << Adjustment::letterboxed << 128
                          << QSize(128, 96) << Probes{{{64, 30}, Qt::red}, {{64, 98}, Qt::blue}};
    QImage wideGamut = solid(300, 300, QColor(60, 160, 90));
    // Only attaches the profile; the stored numbers stay, but now mean another colour.
    wideGamut.setColorSpace(QColorSpace::ProPhotoRgb);
    const QColor inSRgb = wideGamut.convertedToColorSpace(QColorSpace::SRgb).pixelColor(0, 0);
    // If the two colours were within tolerance, the row would pass even with the profile ignored.
    QVERIFY(!near(inSRgb, QColor(60, 160, 90)));
    QTest::newRow("colour profile converted to sRGB")
        << png(wideGamut) << max << Adjustment::none << 300 << QSize(300, 300) << Probes{{{150, 150}, inSRgb}};
    QTest::newRow("smaller maximum side")
        << png(solid(800, 800)) << 100 << Adjustment::none << 100 << QSize(800, 800) << Probes{};
}

void CoverProcessorTest::endsOnceStopped()
{
    const QByteArray photo = TestSupport::encodedImage(solid(3000, 2000), "jpeg");
    std::stop_source stop;
    // The first run, with the same token not yet stopped, shows that the photo itself is good, so
    // the throw below is due to the stop alone.
    QCOMPARE(CoverProcessor::normalize(photo, 1400, stop.get_token()).cover.pixelWidth, 1400);
    stop.request_stop();
    QVERIFY_THROWS_EXCEPTION(CancellationError, CoverProcessor::normalize(photo, 1400, stop.get_token()));
}

void CoverProcessorTest::normalizes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxSide);
    QFETCH(Adjustment, adjustment);
    QFETCH(int, side);
    QFETCH(QSize, original);
    QFETCH(Probes, probes);
    if (bytes.isEmpty())
        QSKIP("libheif has no HEVC encoder here");

    const CoverProcessor::Result result = CoverProcessor::normalize(bytes, maxSide);
    QCOMPARE(result.adjustment, adjustment);
    QCOMPARE(QSize(result.originalWidth, result.originalHeight), original);
    QCOMPARE(result.cover.pixelWidth, side);
    QCOMPARE(result.cover.pixelHeight, side);

    // The bytes that open a JPEG file.
    QVERIFY(result.cover.imageData.startsWith("\xff\xd8\xff"));
    const QImage output = QImage::fromData(result.cover.imageData, "jpeg");
    QCOMPARE(output.size(), QSize(side, side));
    QVERIFY(!output.hasAlphaChannel());
    for (const Probe &probe : probes) {
        const QColor actual = output.pixelColor(probe.point);
        QVERIFY2(near(actual, probe.color), qPrintable(QStringLiteral("%1,%2 is %3, not %4")
                                                           .arg(probe.point.x()).arg(probe.point.y())
                                                           .arg(actual.name(), probe.color.name())));
    }
}

void CoverProcessorTest::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maxSide");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("text") << QByteArray("not an image at all\n") << 1400 << Kind::unreadableImage;
    QTest::newRow("empty") << QByteArray() << 1400 << Kind::unreadableImage;
    // Twenty bytes keep the JPEG signature but none of the pixel data, so the format is recognised
    // and the decoding has to fail.
    QTest::newRow("truncated JPEG") << TestSupport::encodedImage(solid(64, 64), "jpeg").left(20) << 1400
                                    << Kind::unreadableImage;
    // The picture is good and only the requested side is not, hence the other kind of error.
    QTest::newRow("side of 0") << png(solid(10, 10)) << 0 << Kind::encodingFailed;
}

void CoverProcessorTest::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxSide);
    QFETCH(Kind, kind);
    try {
        CoverProcessor::normalize(bytes, maxSide);
        QFAIL("normalize should have thrown");
    } catch (const CoverProcessor::ProcessingError &error) {
        QCOMPARE(error.kind(), kind);
    }
}

// The sizes a HEIF file claims are what the allocation checks see; libheif decodes what is coded.
void CoverProcessorTest::heifSizeClaims_data()
{
    QTest::addColumn<QByteArray>("honest");
    QTest::addColumn<QByteArray>("lying");

    // 128 × 96 is coded as one image; 33 × 17 as a grid of one padded tile.
    const QByteArray plain = TestSupport::heicImage(halves(128, 96));
    const QByteArray grid = TestSupport::heicImage(halves(33, 17));
    // Only the size property is changed: the header says 32 × 16 while 128 × 96 pixels are coded.
    QTest::newRow("coded larger than the header claims") << plain << claimingSize(plain, QSize(32, 16));
    QTest::newRow("coded smaller than the header claims") << plain << claimingSize(plain, QSize(256, 192));
    QTest::newRow("claims a side beyond the limit")
        << plain << claimingSize(plain, QSize(ImageSource::heifSideLimit() + 1, 1));
    // The grid now claims twice the true width and height, while the size property still says 33 ×
    // 17.
    QTest::newRow("grid larger than the header claims") << grid << withGridSize(grid, QSize(66, 34));
    // 576 MB of pixels if decoded: libheif refuses it before it allocates.
    QTest::newRow("grid beyond the limit") << grid << withGridSize(grid, QSize(12000, 12000));
}

void CoverProcessorTest::heifSizeClaims()
{
    QFETCH(QByteArray, honest);
    QFETCH(QByteArray, lying);
    if (honest.isEmpty())
        QSKIP("libheif has no HEVC encoder here");
    if (lying.isEmpty())
        QSKIP("libheif's encoder laid the file out otherwise");
    // The untouched file has to pass, so that the refusal below can only come from the altered
    // size.
    QVERIFY_THROWS_NO_EXCEPTION(CoverProcessor::normalize(honest, CoverProcessor::maxSide));
    try {
        const CoverProcessor::Result result = CoverProcessor::normalize(lying, CoverProcessor::maxSide);
        QFAIL(qPrintable(QStringLiteral("normalized as %1 x %2").arg(result.originalWidth).arg(result.originalHeight)));
    } catch (const CoverProcessor::ProcessingError &error) {
        QCOMPARE(error.kind(), Kind::unreadableImage);
    }
}

QTEST_GUILESS_MAIN(CoverProcessorTest)
#include "CoverProcessorTest.moc"

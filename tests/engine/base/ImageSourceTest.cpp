#include "TestSupport.h"
#include "TiffBytes.h"
#include "base/ImageSource.h"
#include "base/TiffLayout.h"

#include <QColorSpace>
#include <algorithm>
#include <QtEndian>
#include <cmath>
#include <QTest>

Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(TiffBytes::Layout)

class ImageSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesNoLargerThanNeeded_data();
    void decodesNoLargerThanNeeded();
    void oneWorkingFormat_data();
    void oneWorkingFormat();
    void scaledDecodingKeepsTheAllocationLimit();
    void decodingPeakByFormat_data();
    void decodingPeakByFormat();
    void aDeepImageIsRefusedByItsHeader();
    void aTiffCountsTheStripItHoldsWhole_data();
    void aTiffCountsTheStripItHoldsWhole();
    void aTiffInOneLargeStripIsRefusedByItsHeader_data();
    void aTiffInOneLargeStripIsRefusedByItsHeader();
    void aBrokenJpegHeaderIsRefused_data();
    void aBrokenJpegHeaderIsRefused();
    void aBmpThatCannotHoldItsPixelsIsRefusedByItsHeader_data();
    void aBmpThatCannotHoldItsPixelsIsRefusedByItsHeader();
};

namespace {

QImage filled(QSize size, QImage::Format format, QColor color)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

const QColor orange(200, 120, 40);

QByteArray jpeg(QSize size)
{
    return TestSupport::encodedImage(filled(size, QImage::Format_RGB32, orange), "jpeg");
}

// The JPEG with the size in its baseline frame header replaced: nothing else reads it before decoding.
QByteArray jpegClaiming(QByteArray bytes, QSize size)
{
    const qsizetype frame = bytes.indexOf("\xff\xc0");
    if (frame < 0)
        return {};
    // marker, length (2), precision (1), height (2), width (2)
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xFF);
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xFF);
    return bytes;
}

// The JPEG with byte `offset` of its baseline frame header (counted from the marker) set to `value`,
// or cut after `offset` bytes of the header when `value` is negative.
QByteArray jpegWithFrameByte(QByteArray bytes, int offset, int value)
{
    const qsizetype frame = bytes.indexOf("\xff\xc0");
    if (frame < 0)
        return {};
    if (value < 0)
        return bytes.left(frame + offset);
    bytes[frame + offset] = char(value);
    return bytes;
}

// CRC-32 as PNG chunks carry it.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The PNG with the size in its header replaced and the header's checksum made good again.
QByteArray pngClaiming(QByteArray bytes, QSize size)
{
    // signature (8), length (4), "IHDR", width (4), height (4), 5 more bytes, CRC (4)
    qToBigEndian(quint32(size.width()), bytes.data() + 16);
    qToBigEndian(quint32(size.height()), bytes.data() + 20);
    qToBigEndian(crc32(QByteArrayView(bytes).sliced(12, 17)), bytes.data() + 29);
    return bytes;
}

} // namespace

// A large JPEG shrinks while it decodes, to the first of 1/8, 1/4 and 1/2 that keeps the size asked
// for; other formats and small requests decode whole.
void ImageSourceTest::decodesNoLargerThanNeeded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QSize>("decoded");

    const QByteArray large = jpeg(QSize(4000, 3000));
    QTest::newRow("JPEG, a cover of 1400") << large << QSize(1400, 1050) << QSize(4000, 3000) << QSize(2000, 1500);
    QTest::newRow("JPEG, a quarter") << large << QSize(1000, 750) << QSize(4000, 3000) << QSize(1000, 750);
    QTest::newRow("JPEG, small") << large << QSize(100, 75) << QSize(4000, 3000) << QSize(500, 375);
    QTest::newRow("JPEG, nearly whole") << large << QSize(2001, 1500) << QSize(4000, 3000) << QSize(4000, 3000);
    QTest::newRow("JPEG, no size asked") << large << QSize() << QSize(4000, 3000) << QSize(4000, 3000);
    // Stored 4000 × 3000 and turned a quarter: the size asked for is upright.
    QTest::newRow("JPEG turned upright")
        << TestSupport::withExifOrientation(large, 6) << QSize(1050, 1400) << QSize(3000, 4000) << QSize(1500, 2000);
    // Images that must be brought to 32 bits are averaged down on the way, by a whole factor.
    const QImage indexed = filled(QSize(2000, 1000), QImage::Format_RGB32, orange).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("indexed PNG, a quarter")
        << TestSupport::encodedImage(indexed, "png") << QSize(500, 250) << QSize(2000, 1000) << QSize(500, 250);
    const QImage uneven = filled(QSize(2003, 1001), QImage::Format_RGB32, orange).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("partial blocks at the edges")
        << TestSupport::encodedImage(uneven, "png") << QSize(500, 250) << QSize(2003, 1001) << QSize(501, 251);
    QTest::newRow("indexed PNG, blocks taller than a band")
        << TestSupport::encodedImage(indexed, "png") << QSize(10, 5) << QSize(2000, 1000) << QSize(10, 5);
    QTest::newRow("indexed PNG, too little to shrink")
        << TestSupport::encodedImage(indexed, "png") << QSize(1001, 500) << QSize(2000, 1000) << QSize(2000, 1000);
    const QByteArray heic = TestSupport::heicImage(filled(QSize(400, 200), QImage::Format_RGB32, orange));
    if (!heic.isEmpty())
        QTest::newRow("HEIC, a quarter") << heic << QSize(100, 50) << QSize(400, 200) << QSize(100, 50);
    QTest::newRow("PNG decodes whole")
        << TestSupport::encodedImage(filled(QSize(2000, 1000), QImage::Format_RGB32, orange), "png")
        << QSize(200, 100) << QSize(2000, 1000) << QSize(2000, 1000);
}

void ImageSourceTest::decodesNoLargerThanNeeded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, upright);
    QFETCH(QSize, decoded);

    const std::optional<ImageSource> source = ImageSource::open(bytes);
    QVERIFY(source);
    QCOMPARE(source->uprightSize(), upright);
    const QImage image = source->decodeUpright(atLeast);
    QCOMPARE(image.size(), decoded);
    for (const QPoint point : {QPoint(image.width() / 2, image.height() / 2), QPoint(image.width() - 1, image.height() - 1)}) {
        const QColor color = image.pixelColor(point);
        QVERIFY2(qAbs(color.red() - orange.red()) < 8 && qAbs(color.green() - orange.green()) < 8
                     && qAbs(color.blue() - orange.blue()) < 8 && color.alpha() == 255,
                 qPrintable(color.name()));
    }
}

// Every decoded image comes in the form that the colour conversion, the scaler and the painter take
// as it is, so that no full-size copy is made after the decode.
void ImageSourceTest::oneWorkingFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage::Format>("format");

    const QSize size(64, 48);
    QImage indexed = filled(size, QImage::Format_RGB32, Qt::blue).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("indexed PNG") << TestSupport::encodedImage(indexed, "png") << QImage::Format_RGB32;
    QTest::newRow("grey PNG") << TestSupport::encodedImage(filled(size, QImage::Format_Grayscale8, Qt::gray), "png")
                              << QImage::Format_RGB32;
    QTest::newRow("RGBA PNG") << TestSupport::encodedImage(filled(size, QImage::Format_ARGB32, QColor(0, 0, 255, 100)), "png")
                              << QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("grey JPEG") << TestSupport::encodedImage(filled(size, QImage::Format_Grayscale8, Qt::gray), "jpeg")
                               << QImage::Format_RGB32;
    QImage wideGamut = filled(size, QImage::Format_RGB888, QColor(60, 160, 90));
    wideGamut.setColorSpace(QColorSpace::ProPhotoRgb);
    QTest::newRow("wide-gamut PNG") << TestSupport::encodedImage(wideGamut, "png") << QImage::Format_RGB32;
    QTest::newRow("HEIC") << TestSupport::heicImage(filled(size, QImage::Format_RGB32, Qt::green))
                          << QImage::Format_RGB32;
}

void ImageSourceTest::oneWorkingFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QImage::Format, format);
    if (bytes.isEmpty())
        QSKIP("no encoder for this format here");
    const std::optional<ImageSource> source = ImageSource::open(bytes);
    QVERIFY(source);
    const QImage image = source->decodeUpright();
    QCOMPARE(image.size(), QSize(64, 48));
    QCOMPARE(image.format(), format);
    QVERIFY(!image.colorSpace().isValid() || image.colorSpace() == QColorSpace(QColorSpace::SRgb));
}

// Shrinking while decoding must not let in an image whose full size is beyond the limit.
void ImageSourceTest::scaledDecodingKeepsTheAllocationLimit()
{
    const QByteArray beyond = jpegClaiming(jpeg(QSize(64, 64)), QSize(16000, 16000));
    QVERIFY(!beyond.isEmpty());
    const std::optional<ImageSource> source = ImageSource::open(beyond);
    QVERIFY(source);
    QCOMPARE(source->storedSize(), QSize(16000, 16000));
    QVERIFY(source->decodeUpright(QSize(1400, 1400)).isNull());
    QVERIFY(source->decodeUpright().isNull());
}

// The memory a decoding takes is told from the header before it starts: the encoded bytes, the
// pixels at the depth the decoder gives them, a 32-bit copy where one is made whole, and 0.4 bytes a
// pixel of the decoder's own.
void ImageSourceTest::decodingPeakByFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<double>("bytesPerPixel");

    const QSize size(64, 48);
    const QImage rgb = filled(size, QImage::Format_RGB32, orange);
    const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("RGB PNG") << TestSupport::encodedImage(rgb, "png") << QSize(16, 12) << 4.4;
    QTest::newRow("RGBA PNG") << TestSupport::encodedImage(filled(size, QImage::Format_ARGB32, QColor(0, 0, 255, 100)), "png")
                              << QSize(16, 12) << 4.4;
    QTest::newRow("16-bit PNG, shrunk in bands")
        << TestSupport::encodedImage(filled(size, QImage::Format_RGBA64, orange), "png") << QSize(16, 12) << 8.4;
    QTest::newRow("16-bit PNG, copied whole")
        << TestSupport::encodedImage(filled(size, QImage::Format_RGBA64, orange), "png") << QSize() << 12.4;
    QTest::newRow("indexed PNG, shrunk in bands") << TestSupport::encodedImage(indexed, "png") << QSize(16, 12) << 1.4;
    QTest::newRow("indexed PNG, copied whole") << TestSupport::encodedImage(indexed, "png") << QSize(64, 48) << 5.4;
    QTest::newRow("JPEG") << jpeg(size) << QSize(16, 12) << 4.4;
    QTest::newRow("BMP") << TestSupport::encodedImage(rgb, "bmp") << QSize(16, 12) << 4.4;
    if (const QByteArray heic = TestSupport::heicImage(rgb); !heic.isEmpty())
        QTest::newRow("HEIC") << heic << QSize(16, 12) << 7.0;
}

void ImageSourceTest::decodingPeakByFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, atLeast);
    QFETCH(double, bytesPerPixel);
    QVERIFY(!bytes.isEmpty());
    const std::optional<ImageSource> source = ImageSource::open(bytes);
    QVERIFY(source);
    QCOMPARE(source->decodingPeak(atLeast), bytes.size() + qint64(std::ceil(64 * 48 * bytesPerPixel)));
}

// A 16-bit image costs twice the memory a pixel: its header alone refuses it, where Qt's own check
// would let through a picture Qt then cannot make.
void ImageSourceTest::aDeepImageIsRefusedByItsHeader()
{
    const QByteArray deep = TestSupport::encodedImage(filled(QSize(8, 8), QImage::Format_RGBA64, orange), "png");
    const QByteArray shallow = TestSupport::encodedImage(filled(QSize(8, 8), QImage::Format_ARGB32, orange), "png");
    const auto peak = [](const QByteArray &bytes, QSize claimed) {
        const std::optional<ImageSource> source = ImageSource::open(pngClaiming(bytes, claimed));
        return source && source->storedSize() == claimed ? source->decodingPeak(QSize(1400, 1400)) : -1;
    };
    QVERIFY(peak(deep, QSize(7900, 7900)) > 0);
    QVERIFY(peak(deep, QSize(7900, 7900)) <= ImageSource::largestData);
    QVERIFY(peak(deep, QSize(8100, 8100)) > ImageSource::largestData);
    QVERIFY(peak(shallow, QSize(11000, 11000)) <= ImageSource::largestData);
    QVERIFY(peak(deep, QSize(11000, 11000)) > ImageSource::largestData);
    const std::optional<ImageSource> refused = ImageSource::open(pngClaiming(deep, QSize(11000, 11000)));
    QVERIFY(refused);
    QVERIFY(refused->decodeUpright(QSize(1400, 1400)).isNull());
}

// Qt fills a 32-bit image from a TIFF through libtiff's RGBA reader, which decodes a whole strip or
// tile into a buffer of its own; grey and other depths go row by row. Each decodes all the same.
void ImageSourceTest::aTiffCountsTheStripItHoldsWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("bytesPerPixel");
    QTest::addColumn<bool>("decodedStripHeld");

    using enum TiffBytes::Layout;
    const QImage rgb = filled(QSize(64, 48), QImage::Format_RGB32, orange);
    const QImage rgba = filled(QSize(64, 48), QImage::Format_ARGB32, QColor(200, 120, 40, 180));
    QTest::newRow("RGB in strips") << TiffBytes::encoded(rgb, 3, strips) << 4.4 << true;
    QTest::newRow("RGB in one stored strip") << TiffBytes::encoded(rgb, 3, oneStrip) << 4.4 << true;
    QTest::newRow("RGB in one deflated strip") << TiffBytes::encoded(rgb, 3, oneDeflatedStrip) << 4.4 << true;
    QTest::newRow("RGBA in one deflated strip") << TiffBytes::encoded(rgba, 4, oneDeflatedStrip) << 4.4 << true;
    QTest::newRow("RGB in tiles") << TiffBytes::encoded(rgb, 3, deflatedTiles) << 4.4 << true;
    QTest::newRow("grey in one deflated strip") << TiffBytes::encoded(rgb, 1, oneDeflatedStrip) << 5.4 << false;
    QTest::newRow("Qt's own TIFF") << TestSupport::encodedImage(rgb, "tiff") << 4.4 << true;
}

void ImageSourceTest::aTiffCountsTheStripItHoldsWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, bytesPerPixel);
    QFETCH(bool, decodedStripHeld);
    const std::optional<TiffLayout> layout = TiffLayout::read(bytes);
    QVERIFY(layout);
    const std::optional<ImageSource> source = ImageSource::open(bytes);
    QVERIFY(source);
    // The decoder's allowance of 0.4 bytes a pixel counts towards what it holds.
    const qint64 held = layout->largestStoredChunk + (decodedStripHeld ? layout->largestDecodedChunk : 0);
    const double beyondAllowance = std::max(0.0, held - 0.4 * 64 * 48);
    QCOMPARE(source->decodingPeak(), bytes.size() + qint64(std::ceil(64 * 48 * bytesPerPixel + beyondAllowance)));
    const QImage image = source->decodeUpright();
    QCOMPARE(image.size(), QSize(64, 48));
    const QColor centre = image.pixelColor(32, 24);
    QVERIFY2(qAbs(centre.red() - centre.green()) > 40 || layout->bitsPerPixel == 8, qPrintable(centre.name()));
}

// An 11000² TIFF in one deflated strip is a few hundred kilobytes, and libtiff would decode its
// strip whole beside the image: past the limit, while the same image in strips or tiles is not.
void ImageSourceTest::aTiffInOneLargeStripIsRefusedByItsHeader_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<TiffBytes::Layout>("layout");
    QTest::addColumn<bool>("refused");

    using enum TiffBytes::Layout;
    QTest::newRow("RGB, one deflated strip") << 3 << oneDeflatedStrip << true;
    QTest::newRow("RGBA, one deflated strip") << 4 << oneDeflatedStrip << true;
    QTest::newRow("RGB, strips") << 3 << strips << false;
    QTest::newRow("RGB, tiles") << 3 << deflatedTiles << false;
    QTest::newRow("RGB, one stored strip") << 3 << oneStrip << false;
    QTest::newRow("grey, one deflated strip") << 1 << oneDeflatedStrip << false;
}

void ImageSourceTest::aTiffInOneLargeStripIsRefusedByItsHeader()
{
    QFETCH(int, samples);
    QFETCH(TiffBytes::Layout, layout);
    QFETCH(bool, refused);
    const QSize claimed(11000, 11000);
    const QImage image = filled(QSize(64, 48), QImage::Format_ARGB32, orange);
    const std::optional<ImageSource> source = ImageSource::open(TiffBytes::encoded(image, samples, layout, claimed));
    QVERIFY(source);
    QCOMPARE(source->storedSize(), claimed);
    const QSize cover(1400, 1400);
    QCOMPARE(source->decodingPeak(cover) > ImageSource::largestData, refused);
    if (refused)
        QVERIFY(source->decodeUpright(cover).isNull());
}

// Qt's JPEG reader answers a header it cannot read with a format that is none of Qt's: such a file is
// no image, and asking about it is safe.
void ImageSourceTest::aBrokenJpegHeaderIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = jpeg(QSize(8, 8));
    // marker (2), length (2), precision (1), height (2), width (2), component count (1)
    QTest::newRow("more components than the length holds") << jpegWithFrameByte(good, 9, 2);
    QTest::newRow("a precision of 0") << jpegWithFrameByte(good, 4, 0);
    QTest::newRow("cut inside the frame header") << jpegWithFrameByte(good, 8, -1);
}

void ImageSourceTest::aBrokenJpegHeaderIsRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    QVERIFY(ImageSource::open(jpeg(QSize(8, 8))));
    QVERIFY(!ImageSource::open(bytes));
}

namespace {

// A BMP file of `width` × `height` pixels of `bits` each, with a BITMAPINFOHEADER, a grey palette
// of 256 entries for 8 bits, and `pixels` as its pixel data.
QByteArray bmp(qint32 width, qint32 height, quint16 bits, quint32 compression, const QByteArray &pixels)
{
    const QByteArray palette = bits == 8 ? QByteArray(256 * 4, '\x40') : QByteArray();
    QByteArray bytes(14 + 40, '\0');
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    data[0] = 'B';
    data[1] = 'M';
    qToLittleEndian(quint32(bytes.size() + palette.size() + pixels.size()), data + 2);
    qToLittleEndian(quint32(bytes.size() + palette.size()), data + 10);
    qToLittleEndian(quint32(40), data + 14);
    qToLittleEndian(width, data + 18);
    qToLittleEndian(height, data + 22);
    qToLittleEndian(quint16(1), data + 26);
    qToLittleEndian(bits, data + 28);
    qToLittleEndian(compression, data + 30);
    return bytes + palette + pixels;
}

} // namespace

// A header of a few bytes may declare any size; Qt would make the whole image before it finds the
// pixels missing.
void ImageSourceTest::aBmpThatCannotHoldItsPixelsIsRefusedByItsHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened");
    // 10 × 3 at 24 bits: rows of 30 bytes, padded to 32.
    const QByteArray rows(32 * 3, '\x7f');
    QTest::newRow("Qt's own BMP") << TestSupport::encodedImage(filled(QSize(10, 3), QImage::Format_RGB32, orange), "bmp")
                                  << true;
    QTest::newRow("every row") << bmp(10, 3, 24, 0, rows) << true;
    QTest::newRow("top-down rows") << bmp(10, -3, 24, 0, rows) << true;
    QTest::newRow("the last row's padding left out") << bmp(10, 3, 24, 0, rows.first(32 * 2 + 30)) << true;
    QTest::newRow("a row short") << bmp(10, 3, 24, 0, rows.first(32 * 2)) << false;
    QTest::newRow("56 bytes declaring 5,767,192 × 16") << bmp(5'767'192, 16, 24, 0, QByteArray(2, '\0')) << false;
    QTest::newRow("56 bytes declaring 5,767,192 × 16, top-down") << bmp(5'767'192, -16, 24, 0, QByteArray(2, '\0'))
                                                                 << false;
    // 300 × 2 at 8 bits in runs of 255 and 45, an end of line, the same again and the end.
    const QByteArray row = QByteArray("\xff\x10\x2d\x10", 4);
    const QByteArray runs = row + QByteArray("\0\0", 2) + row + QByteArray("\0\x01", 2);
    QTest::newRow("runs for every pixel") << bmp(300, 2, 8, 1, runs) << true;
    QTest::newRow("runs declaring 5,767,192 × 16") << bmp(5'767'192, 16, 8, 1, runs) << false;
}

void ImageSourceTest::aBmpThatCannotHoldItsPixelsIsRefusedByItsHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    const std::optional<ImageSource> source = ImageSource::open(bytes);
    QCOMPARE(bool(source), opened);
    if (opened)
        QVERIFY(!source->decodeUpright().isNull());
}

QTEST_GUILESS_MAIN(ImageSourceTest)
#include "ImageSourceTest.moc"

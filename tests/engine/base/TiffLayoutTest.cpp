/*
 * Checks what is read from the first directory of a TIFF: width, height, bits a pixel, strips or
 * tiles, and the decoded and stored size of a block. A 64 by 48 image of one colour is encoded in
 * the layout a row names, and the row holds the sizes worked out for it. Input that is cut short,
 * points outside itself or is no TIFF must give nullopt.
 */
#include "TiffBytes.h"
#include "base/TiffLayout.h"

#include <QTest>

Q_DECLARE_METATYPE(TiffBytes::Layout)

class TiffLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheFirstDirectory_data();
    void readsTheFirstDirectory();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
};

namespace {

// One solid colour gives all strips or tiles of the same shape the same bytes, so their deflated
// size can be worked out from a pixel count alone.
const QRgb colour = qRgba(200, 120, 40, 180);

QImage filled(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// `pixels` of filled() at `samples` bytes a pixel, deflated.
qint64 deflated(qint64 pixels, int samples)
{
    QByteArray pixel;
    if (samples == 1)
        pixel.append(char(qGray(colour)));
    else
        pixel.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    if (samples == 4)
        pixel.append(char(qAlpha(colour)));
    // qCompress() puts a four-byte length ahead of the zlib stream; the file stores the stream
    // without it.
    return qCompress(pixel.repeated(pixels)).size() - 4;
}

} // namespace

// A row of 64 RGB pixels takes 64 * 3 = 192 bytes. Pieces of 8192 bytes hold 42 such rows, 8064
// bytes, which is where the 42 for the single stored strip comes from; a deflated strip is
// expected whole, with all 48 rows.
void TiffLayoutTest::readsTheFirstDirectory_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<TiffBytes::Layout>("layout");
    QTest::addColumn<QSize>("claimed");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<qint64>("decoded");
    QTest::addColumn<qint64>("stored");

    using enum TiffBytes::Layout;
    QTest::newRow("RGB in strips of 4 rows") << 3 << strips << QSize() << false << qint64(4 * 64 * 3) << qint64(4 * 64 * 3);
    // libtiff reads a single uncompressed strip in pieces of about 8 kB, whole rows each.
    QTest::newRow("RGB in one stored strip") << 3 << oneStrip << QSize() << false << qint64(42 * 64 * 3)
                                             << qint64(42 * 64 * 3);
    QTest::newRow("RGB in one deflated strip") << 3 << oneDeflatedStrip << QSize() << false << qint64(48 * 64 * 3)
                                               << deflated(64 * 48, 3);
    QTest::newRow("RGBA in one deflated strip") << 4 << oneDeflatedStrip << QSize() << false << qint64(48 * 64 * 4)
                                                << deflated(64 * 48, 4);
    QTest::newRow("grey in one deflated strip") << 1 << oneDeflatedStrip << QSize() << false << qint64(48 * 64)
                                                << deflated(64 * 48, 1);
    // A tile decodes to 16 * 16 * 3 = 768 bytes. 64 and 48 are multiples of 16, so no tile needs
    // padding.
    QTest::newRow("RGB in tiles of 16") << 3 << deflatedTiles << QSize() << true << qint64(16 * 16 * 3)
                                        << deflated(16 * 16, 3);
    // The header alone tells the strip; the stored bytes are no more than the file holds.
    QTest::newRow("one deflated strip claiming 11000²") << 3 << oneDeflatedStrip << QSize(11000, 11000) << false
                                                        << qint64(11000) * 11000 * 3 << deflated(64 * 48, 3);
}

void TiffLayoutTest::readsTheFirstDirectory()
{
    QFETCH(int, samples);
    QFETCH(TiffBytes::Layout, layout);
    QFETCH(QSize, claimed);
    QFETCH(bool, tiled);
    QFETCH(qint64, decoded);
    QFETCH(qint64, stored);

    const QByteArray bytes = TiffBytes::encoded(filled(QSize(64, 48)), samples, layout, claimed);
    QVERIFY(TiffLayout::isTiff(bytes));
    const std::optional<TiffLayout> read = TiffLayout::read(bytes);
    QVERIFY(read);
    // Rows without a claim carry a default QSize, which is not valid, and expect the true size.
    const QSize size = claimed.isValid() ? claimed : QSize(64, 48);
    // Eight bits a sample: 8 for grey, 24 for RGB, 32 with alpha. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    QCOMPARE(*read, (TiffLayout{size.width(), size.height(), samples * 8, tiled, decoded, stored}));
}

void TiffLayoutTest::refusesWhatItCannotRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray tiff = TiffBytes::encoded(filled(QSize(64, 48)), 3, TiffBytes::Layout::strips);
    QTest::newRow("empty") << QByteArray();
    // The TIFF header is eight bytes, so the directory it points to lies beyond the end of this
    // input.
    QTest::newRow("header only") << tiff.left(8);
    QTest::newRow("directory cut short") << tiff.left(40);
    QByteArray outside = tiff;
    // Bytes 4 to 7 hold the directory's offset. These two make it at least 0xFFF0 = 65520 in
    // either byte order, in a file with 64 * 48 * 3 = 9216 bytes of pixels.
    outside[4] = char(0xF0);
    outside[5] = char(0xFF);
    QTest::newRow("directory past the end") << outside;
    // The length is passed because the literal contains zero bytes, at which the constructor would
    // otherwise stop.
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TiffLayoutTest::refusesWhatItCannotRead()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(TiffLayout::read(bytes), std::nullopt);
}

QTEST_GUILESS_MAIN(TiffLayoutTest)
#include "TiffLayoutTest.moc"

/*
 * Checks that a cover made from encoded image bytes keeps those bytes and takes its width and
 * height from the image as stored. Each test has a _data partner that fills the rows Qt Test feeds
 * it through QFETCH. Accepted formats and refused input sit in separate pairs, because a refusal
 * is an empty optional with no size to compare.
 */
#include "TestSupport.h"
#include "model/Cover.h"

#include <QTest>

class CoverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheBytesAndReadsTheStoredSize_data();
    void keepsTheBytesAndReadsTheStoredSize();
    void refusesWhatIsNoImage_data();
    void refusesWhatIsNoImage();
};

namespace {

QImage plain(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

void CoverTest::keepsTheBytesAndReadsTheStoredSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    // Width and height differ in each row, so a swap of the two would show.
    QTest::newRow("PNG") << TestSupport::encodedImage(plain(320, 240), "png") << QSize(320, 240);
    QTest::newRow("JPEG") << TestSupport::encodedImage(plain(17, 900), "jpeg") << QSize(17, 900);
    QTest::newRow("WebP") << TestSupport::encodedImage(plain(50, 40), "webp") << QSize(50, 40);
    // Orientation 6 turns the picture a quarter; the stored size stays as it is.
    QTest::newRow("JPEG turned by Exif")
        << TestSupport::withExifOrientation(TestSupport::encodedImage(plain(200, 100), "jpeg"), 6)
        << QSize(200, 100);
    QTest::newRow("HEIC") << TestSupport::heicImage(plain(64, 48)) << QSize(64, 48);
}

void CoverTest::keepsTheBytesAndReadsTheStoredSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // Without the skip, a missing encoder would look like a failure, because empty bytes are
    // refused.
    if (bytes.isEmpty())
        QSKIP("this system cannot encode the image format");

    const std::optional<Cover> cover = Cover::fromImageData(bytes);
    QVERIFY(cover);
    QCOMPARE(*cover, (Cover{bytes, size.width(), size.height()}));
}

void CoverTest::refusesWhatIsNoImage_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("Chapter one. It was a dark and stormy night.\n");
    // Eight bytes are the whole PNG signature, so the type is recognisable but no size follows.
    QTest::newRow("PNG cut after its signature") << TestSupport::encodedImage(plain(8, 8), "png").left(8);
    QTest::newRow("HEIF brand without boxes") << QByteArray::fromHex("0000001866747970686569630000000068656963");
}

void CoverTest::refusesWhatIsNoImage()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cover::fromImageData(bytes), std::nullopt);
}

QTEST_GUILESS_MAIN(CoverTest)
#include "CoverTest.moc"

/*
 * Checks that CoverFile recognises pictures by their first bytes and reads a file whole only when
 * it should. Encoded images, plain bytes, files of extreme size, files that cannot be opened and a
 * fifo each go through hasImageHeader() or read(). Content or size that is refused gives
 * CoverProcessor::ProcessingError, while a file that cannot be read as a regular file gives
 * CoverFile::ReadError.
 */
#include "engine/CoverFile.h"
#include "TestSupport.h"
#include "tools/CoverProcessor.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return image;
}

} // namespace

class CoverFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hasImageHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("expected");
        const QImage image = picture(40, 30);
        QTest::newRow("png") << TestSupport::encodedImage(image, "png") << true;
        QTest::newRow("jpeg") << TestSupport::encodedImage(image, "jpeg") << true;
        QTest::newRow("webp") << TestSupport::encodedImage(image, "webp") << true;
        QTest::newRow("tiff") << TestSupport::encodedImage(image, "tiff") << true;
        // The first 64 bytes are enough, so the check does not decode the picture.
        QTest::newRow("jpeg header only") << TestSupport::encodedImage(image, "jpeg").left(64) << true;
        QTest::newRow("text") << QByteArray("This is not a picture.\n") << false;
        // Starts with the byte FF just as a JPEG does, so that byte alone must not decide.
        QTest::newRow("mp3 frame header") << QByteArray::fromHex("fffb9064000000000000000000000000") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void hasImageHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, expected);
        // An encoder that produced nothing would fail here, rather than look like a header that
        // was not recognised.
        QVERIFY(!bytes.isNull() || !expected);
        // Passes at most headerSize bytes; left() gives the whole array when it is shorter.
        QCOMPARE(CoverFile::hasImageHeader(bytes.left(CoverFile::headerSize)), expected);
    }

    void recognisesHeic()
    {
        const QByteArray heic = TestSupport::heicImage(picture(64, 64));
        if (heic.isEmpty())
            QSKIP("libheif has no HEVC encoder here");
        QVERIFY(CoverFile::hasImageHeader(heic.left(CoverFile::headerSize)));
    }

    void readsAnImageWhole()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("cover.png"));
        // Larger than the header, so that the rest has to be appended.
        QImage noise(300, 300, QImage::Format_RGB32);
        // Varying colours keep the PNG from compressing below the header size, as the flat
        // picture() might. Pixel (2, 3) gets red 14, green 39 and blue 6.
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
        const QByteArray png = TestSupport::encodedImage(noise, "png");
        QVERIFY(png.size() > CoverFile::headerSize);
        QVERIFY(TestSupport::writeFileContents(path, png));
        QCOMPARE(CoverFile::read(path), png);
    }

    void refusesWithoutReadingWhole_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("size");
        QTest::newRow("text named .jpg") << QByteArray("plain words\n") << qint64(12);
        // The length is given because the zero bytes would otherwise end the string early.
        QTest::newRow("large non-image") << QByteArray("ID3\x04\0\0\0\0\0\0", 10) << qint64(64) * 1024 * 1024;
        // The header is a real PNG and the size is one byte over the limit, so only the size can
        // cause the refusal.
        QTest::newRow("image header beyond the decoder's limit")
            << TestSupport::encodedImage(picture(8, 8), "png") << CoverFile::maxFileSize() + 1;
    }

    void refusesWithoutReadingWhole()
    {
        QFETCH(QByteArray, start);
        QFETCH(qint64, size);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("cover.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(start), start.size());
        // Sparse: the size costs no disk space.
        QVERIFY(file.resize(size));
        file.close();
        QVERIFY_THROWS_EXCEPTION(CoverProcessor::ProcessingError, CoverFile::read(path));
    }

    void unreadableFile()
    {
        QTemporaryDir directory;
        // Comes before the root check, since a missing file fails for root as well.
        QVERIFY_THROWS_EXCEPTION(CoverFile::ReadError, CoverFile::read(directory.filePath("missing.png")));
        if (geteuid() == 0)
            QSKIP("root reads every file");
        const QString path = directory.filePath(QStringLiteral("locked.png"));
        QVERIFY(TestSupport::writeFileContents(path, TestSupport::encodedImage(picture(8, 8), "png")));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QVERIFY_THROWS_EXCEPTION(CoverFile::ReadError, CoverFile::read(path));
    }

    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("fifo") << "cover.png";
        // Opening follows the link, so the file type has to be taken from its target.
        QTest::newRow("link to a fifo") << "link.png";
    }

    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, name);
        QTemporaryDir directory;
        const QByteArray fifo = QFile::encodeName(directory.filePath(QStringLiteral("cover.png")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QCOMPARE(::symlink(fifo.constData(), QFile::encodeName(directory.filePath(QStringLiteral("link.png"))).constData()), 0);
        // Opening a fifo for reading can block until a writer comes, so it happens on another
        // thread and the test can give up after a while.
        auto reading = std::async(std::launch::async, [path = directory.filePath(name)] {
            try {
                CoverFile::read(path);
            } catch (const CoverFile::ReadError &error) {
                return error.description();
            }
            return QStringLiteral("read");
        });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A writer that comes and goes lets the blocked open end.
            ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
            // QFAIL returns from the test, and the future's destructor then waits for the thread,
            // so the reader has to be released first.
            QFAIL("opening the fifo waited for a writer");
        }
        // A read that went through would give "read" instead, so this also fails if nothing was
        // thrown.
        QCOMPARE(reading.get(), QStringLiteral("Not a regular file"));
    }
};

QTEST_MAIN(CoverFileTest)
#include "CoverFileTest.moc"

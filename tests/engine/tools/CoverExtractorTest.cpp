/*
 * Checks that CoverExtractor gives back the picture embedded in an audio file byte for byte, and
 * what it does when there is no cover, a stop, or a picture over the size limit. initTestCase must
 * come first: it has ffmpeg build the media files in one temporary folder and keeps the encoded
 * pictures in m_jpeg and m_png, which later tests compare with. Where a test needs a tool to
 * misreport or run on, small shell scripts stand in for ffmpeg and ffprobe, in a temporary folder
 * of their own.
 */
#include "TestSupport.h"
#include "model/CancellationError.h"
#include "tools/CoverExtractor.h"
#include "tools/CoverProcessor.h"
#include "model/FFmpegError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class CoverExtractorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commandLine();
    void givesTheEmbeddedBytesUnchanged_data();
    void givesTheEmbeddedBytesUnchanged();
    void aRealVideoFrameIsNoCover();
    void fileWithoutPictureFails();
    void cancelledBeforeStart();
    void aPictureLargerThanTheLimitIsRefused_data();
    void aPictureLargerThanTheLimitIsRefused();
    void aPictureTooLargeIsNeverCopied();
    void aCopyPastTheLimitIsStopped();
    void bothToolsRunWithTheAllocationBound();
    void aPicturePastTheBoundIsRefusedBeforeItIsLoaded();

private:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QString writeImage(const QString &name, const QImage &image, const char *format);
    void makeAudio(const QString &name, const QStringList &arguments);

    // Lives as long as the test object, so the files made in initTestCase serve all the tests and
    // are then removed.
    QTemporaryDir m_dir;
    QByteArray m_jpeg;
    QByteArray m_png;
};

void CoverExtractorTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    m_jpeg = TestSupport::fileContents(writeImage(QStringLiteral("front.jpg"), image, "jpeg"));
    // scaled() ignores the aspect ratio by default, so 120 × 90 becomes exactly 64 × 64. The two
    // pictures differ in format and size, which lets a test tell which one was extracted.
    m_png = TestSupport::fileContents(writeImage(QStringLiteral("front.png"), image.scaled(64, 64), "png"));
    // Empty expected bytes would make the later comparisons meaningless, and a limit taken from
    // their size too.
    QVERIFY(!m_jpeg.isEmpty() && !m_png.isEmpty());

    const QString sine = QStringLiteral("sine=frequency=440:duration=1");
    const QStringList audio{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine};
    // Input 0 is the tone and input 1 the picture. Copying the video stream keeps the picture's
    // bytes as they are, which the byte comparisons rely on.
    makeAudio(QStringLiteral("jpeg.mp3"),
              audio + QStringList{"-i", path("front.jpg"), "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame",
                                  "-c:v", "copy", "-id3v2_version", "3"});
    // The disposition marks the picture as a cover; without it the stream would count as ordinary
    // video.
    makeAudio(QStringLiteral("png.m4a"),
              audio + QStringList{"-i", path("front.png"), "-map", "0:a", "-map", "1:v", "-c:a", "aac",
                                  "-c:v", "copy", "-disposition:v:0", "attached_pic"});
    // The JPEG is mapped before the PNG, so it is the first picture in the file.
    makeAudio(QStringLiteral("two.mp3"),
              audio + QStringList{"-i", path("front.jpg"), "-i", path("front.png"), "-map", "0:a", "-map", "1:v",
                                  "-map", "2:v", "-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3"});
    makeAudio(QStringLiteral("plain.mp3"), audio + QStringList{"-c:a", "libmp3lame"});
    // A moving test pattern without the attached picture mark: a video stream that is not a cover.
    makeAudio(QStringLiteral("video.mkv"),
              audio + QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-c:a", "aac",
                                  "-c:v", "mpeg4"});
}

// Returns the path of the written file, or an empty string when writing failed.
QString CoverExtractorTest::writeImage(const QString &name, const QImage &image, const char *format)
{
    const QString file = path(name);
    return TestSupport::writeFileContents(file, TestSupport::encodedImage(image, format)) ? file : QString();
}

// A failed check returns from this helper only, so initTestCase goes on to its next file; QTest
// still counts initTestCase as failed and then runs none of the tests.
void CoverExtractorTest::makeAudio(const QString &name, const QStringList &arguments)
{
    QString error;
    QVERIFY2(TestSupport::runFFmpeg(arguments + QStringList{path(name)}, &error), qPrintable(error));
}

void CoverExtractorTest::commandLine()
{
    const CoverExtractor extractor(TestSupport::tools());
    const QString input = path(QStringLiteral("jpeg.mp3"));
    // The process is built but not run; only its command line is compared.
    const auto process = extractor.tools().ffmpeg(CoverExtractor::arguments(QUrl::fromLocalFile(input)));
    // The first video stream is copied undecoded, one frame of it, to standard output. Progress
    // goes to standard error (pipe:2), so it cannot mix with the picture's bytes. The "file:"
    // prefix keeps ffmpeg from reading a part of the path as a protocol.
    QCOMPARE(process->arguments(),
             (QStringList{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-progress", "pipe:2",
                          "-i", "file:" + input, "-map", "0:v:0", "-c", "copy", "-frames:v", "1",
                          "-f", "image2pipe", "pipe:1"}));
}

void CoverExtractorTest::givesTheEmbeddedBytesUnchanged_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("jpeg");

    QTest::newRow("MP3 with a JPEG") << QStringLiteral("jpeg.mp3") << true;
    QTest::newRow("M4A with a PNG") << QStringLiteral("png.m4a") << false;
    QTest::newRow("two pictures: the first") << QStringLiteral("two.mp3") << true;
}

void CoverExtractorTest::givesTheEmbeddedBytesUnchanged()
{
    QFETCH(QString, file);
    QFETCH(bool, jpeg);
    const CoverExtractor extractor(TestSupport::tools());
    const std::optional<Cover> cover = extractor.extractCover(QUrl::fromLocalFile(path(file)));
    QVERIFY(cover);
    // Comparing bytes as well as dimensions catches a picture that was decoded and encoded again.
    QCOMPARE(*cover, jpeg ? (Cover{m_jpeg, 120, 90}) : (Cover{m_png, 64, 64}));
}

// The file does have a first video stream, so the answer is "no cover" and not an error, unlike a
// file with no video stream at all.
void CoverExtractorTest::aRealVideoFrameIsNoCover()
{
    const CoverExtractor extractor(TestSupport::tools());
    QCOMPARE(extractor.extractCover(QUrl::fromLocalFile(path(QStringLiteral("video.mkv")))), std::nullopt);
}

// The map 0:v:0 finds nothing in a file with audio only, so ffmpeg itself fails, and its message
// must reach the caller in details().
void CoverExtractorTest::fileWithoutPictureFails()
{
    const CoverExtractor extractor(TestSupport::tools());
    try {
        extractor.extractCover(QUrl::fromLocalFile(path(QStringLiteral("plain.mp3"))));
        QFAIL("extraction should have failed");
    } catch (const FFmpegError &error) {
        QCOMPARE(error.kind(), FFmpegError::Kind::failed);
        QVERIFY2(error.details().contains(QStringLiteral("matches no streams")), qPrintable(error.details()));
    }
}

// The file holds a picture that extracts well in the tests above, so only the stop requested
// beforehand can end the call.
void CoverExtractorTest::cancelledBeforeStart()
{
    const CoverExtractor extractor(TestSupport::tools());
    std::stop_source stop;
    stop.request_stop();
    QVERIFY_THROWS_EXCEPTION(CancellationError, extractor.extractCover(
                                                    QUrl::fromLocalFile(path(QStringLiteral("jpeg.mp3"))),
                                                    stop.get_token()));
}

void CoverExtractorTest::aPictureLargerThanTheLimitIsRefused_data()
{
    QTest::addColumn<QString>("file");
    // Added to the picture's own size to give the limit. For a picture of 1000 bytes, -1 sets a
    // limit of 999 and the picture is refused; 0 sets 1000 and it passes, so the limit itself is
    // still allowed.
    QTest::addColumn<qint64>("spare");
    QTest::addColumn<bool>("refused");
    QTest::newRow("PNG in an M4A, a byte too large") << QStringLiteral("png.m4a") << qint64(-1) << true;
    QTest::newRow("PNG in an M4A, at the limit") << QStringLiteral("png.m4a") << qint64(0) << false;
    QTest::newRow("JPEG in an MP3, a byte too large") << QStringLiteral("jpeg.mp3") << qint64(-1) << true;
    QTest::newRow("JPEG in an MP3, at the limit") << QStringLiteral("jpeg.mp3") << qint64(0) << false;
}

void CoverExtractorTest::aPictureLargerThanTheLimitIsRefused()
{
    QFETCH(QString, file);
    QFETCH(qint64, spare);
    QFETCH(bool, refused);
    const QByteArray &embedded = file.endsWith(QLatin1String(".m4a")) ? m_png : m_jpeg;
    const CoverExtractor extractor(TestSupport::tools(), embedded.size() + spare);
    const QUrl url = QUrl::fromLocalFile(path(file));
    if (!refused) {
        const std::optional<Cover> cover = extractor.extractCover(url);
        QVERIFY(cover);
        QCOMPARE(cover->imageData, embedded);
        return;
    }
    try {
        extractor.extractCover(url);
        QFAIL("the picture must be refused");
    } catch (const CoverProcessor::ProcessingError &error) {
        // A picture over the limit is reported with the same kind as one that cannot be read.
        QCOMPARE(error.kind(), CoverProcessor::ProcessingError::Kind::unreadableImage);
    }
}

void CoverExtractorTest::aPictureTooLargeIsNeverCopied()
{
    QTemporaryDir tools;
    const QString copied = QDir(tools.path()).filePath(QStringLiteral("copied"));
    // ffprobe tells of a picture of 5 GB; ffmpeg, were it run, would leave a trace.
    const CoverExtractor extractor(
        TestSupport::stubTools(tools.path(), "touch \"$(dirname \"$0\")/copied\"\n", "echo 5000000000\n"));
    // The picture in the file is small, so a refusal here can only come from the size that ffprobe
    // reported.
    QVERIFY_THROWS_EXCEPTION(CoverProcessor::ProcessingError,
                             extractor.extractCover(QUrl::fromLocalFile(path(QStringLiteral("png.m4a")))));
    // The script would have touched this file beside itself, so its absence shows that ffmpeg was
    // not started.
    QVERIFY(!QFileInfo::exists(copied));
}

void CoverExtractorTest::aCopyPastTheLimitIsStopped()
{
    QTemporaryDir tools;
    // ffprobe gives no size; ffmpeg writes without end.
    const CoverExtractor extractor(TestSupport::stubTools(tools.path(), "exec yes\n", "true\n"), 1 << 20);
    // With no size known beforehand, the limit of 1 MiB has to be enforced on the output as it
    // arrives, or the call would not end. `exec` replaces the shell with `yes`, so stopping the
    // process stops the writer itself.
    QVERIFY_THROWS_EXCEPTION(CoverProcessor::ProcessingError,
                             extractor.extractCover(QUrl::fromLocalFile(path(QStringLiteral("png.m4a")))));
}

void CoverExtractorTest::bothToolsRunWithTheAllocationBound()
{
    QTemporaryDir tools;
    const QString log = QDir(tools.path()).filePath(QStringLiteral("arguments"));
    // Each stand-in writes its arguments a line each; ffprobe tells of a small picture.
    const QByteArray record = "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/arguments\"\n";
    // Both scripts append to the same log, so one extraction leaves the arguments of both tools in
    // it.
    const CoverExtractor extractor(TestSupport::stubTools(tools.path(), record, record + "echo 100\n"), 1 << 20);
    // The bound is not simply the limit plus 64: a limit of 1 MiB still expects 16 MiB + 64 = 16
    // 777 280 bytes.
    QCOMPARE(extractor.allocationBound(), qint64(16 * 1024 * 1024 + 64));
    QCOMPARE(CoverExtractor(TestSupport::tools()).allocationBound(), ImageSource::largestData + 64);
    // The ffmpeg script writes to the log only, so no picture comes out. This call also has to
    // come before the log is read.
    QCOMPARE(extractor.extractCover(QUrl::fromLocalFile(path(QStringLiteral("png.m4a")))), std::nullopt);
    const QList<QByteArray> arguments = TestSupport::fileContents(log).split('\n');
    const QByteArray bound = QByteArray::number(extractor.allocationBound());
    // One for ffprobe and one for ffmpeg.
    QCOMPARE(arguments.count("-max_alloc"), 2);
    // An argument takes one line, so the value stands on the line after its option. indexOf gives
    // -1 after the last match, which ends the loop.
    for (qsizetype at = arguments.indexOf("-max_alloc"); at >= 0; at = arguments.indexOf("-max_alloc", at + 1))
        QCOMPARE(arguments.value(at + 1), bound);
}

// The tools read an attached picture whole as they open the file: past the bound they give up
// instead, and the picture is refused as one too large.
void CoverExtractorTest::aPicturePastTheBoundIsRefusedBeforeItIsLoaded()
{
    const QString file = QStringLiteral("large.m4a");
    const CoverExtractor extractor(TestSupport::tools(), 1 << 20);
    // A BMP header and blank pixels, a little past the bound.
    QByteArray bmp = TestSupport::blankBmp(2100);
    // A bitmap that fitted within the bound would be loaded without trouble, and the refusals
    // below would not be put to the test.
    QVERIFY(bmp.size() > extractor.allocationBound());
    QVERIFY(TestSupport::writeFileContents(path(QStringLiteral("large.bmp")), bmp));
    bmp.clear();
    makeAudio(file, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", path("large.bmp"), "-map", "0:a",
                     "-map", "1:v", "-c:a", "aac", "-c:v", "copy", "-disposition:v:0", "attached_pic"});
    const QUrl url = QUrl::fromLocalFile(path(file));

    // ffprobe gives up as it opens the file, holding no more than the bound.
    try {
        // Runs the bounded probe directly, because extractCover replaces the tool's own message
        // with a ProcessingError.
        extractor.tools().ffprobe(extractor.bounded(CoverExtractor::sizeArguments(url)))->run();
        QFAIL("the bounded probe must give up");
    } catch (const FFmpegError &error) {
        QVERIFY2(error.details().contains(QStringLiteral("Cannot allocate memory")), qPrintable(error.details()));
    }
    try {
        // The same failure must now come out as a refused picture; an FFmpegError would pass the
        // handler below and fail the test.
        extractor.extractCover(url);
        QFAIL("the picture must be refused");
    } catch (const CoverProcessor::ProcessingError &error) {
        QCOMPARE(error.kind(), CoverProcessor::ProcessingError::Kind::unreadableImage);
    }
}

QTEST_GUILESS_MAIN(CoverExtractorTest)
#include "CoverExtractorTest.moc"

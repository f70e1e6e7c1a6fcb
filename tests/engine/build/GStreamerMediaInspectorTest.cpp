/*
 * Runs GStreamerMediaInspector on files made on the spot and compares the Inspection it returns,
 * or the MediaInspector::Error it throws, with what the file should give. Tests work in a
 * QTemporaryDir of their own, so they share no state and can run singly. A readable file that does
 * not play must come back as an ordinary result, while a missing file and a stop request must
 * throw. The last test runs the inspection on a second thread, because the call holds its caller
 * until the discovery ends.
 */
#include "GLibLeakSuppression.h"
#include "TestSupport.h"
#include "build/GStreamerMediaInspector.h"
#include "build/MP4ChapterLanguage.h"
#include "base/FileDescriptor.h"

#include <QFile>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>

class GStreamerMediaInspectorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void finishedBooks_data()
    {
        QTest::addColumn<bool>("withChaptersAndCover");
        QTest::newRow("chapters and cover") << true;
        QTest::newRow("plain") << false;
    }

    void finishedBooks()
    {
        QFETCH(bool, withChaptersAndCover);

        QTemporaryDir dir;
        // A '%' and a blank in the path must survive the conversion to a URI.
        const QString book = dir.filePath(QStringLiteral("100% done book.m4b"));
        QString error;
        QVERIFY2(TestSupport::makeM4B(book, withChaptersAndCover, &error), qPrintable(error));

        MediaInspector::Inspection inspection;
        QVERIFY_THROWS_NO_EXCEPTION(inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), {}));
        QVERIFY(inspection.playable);
        QCOMPARE(inspection.hasArtwork, withChaptersAndCover);
        // Without chapters there is no track whose language could be set, so the plain row ends
        // here.
        if (!withChaptersAndCover) {
            QVERIFY(inspection.chapterTracks.isEmpty());
            return;
        }
        // ffmpeg leaves the chapter track's language field 0, which names no ISO 639-2 code.
        QCOMPARE(inspection.chapterTracks, (QList<MediaInspector::ChapterTrack>{{QString(), 3}}));
        // Changes the file just inspected, so the second inspection must find the new code while
        // the track's other value stays 3.
        MP4ChapterLanguage::set(QStringLiteral("deu"), QUrl::fromLocalFile(book));
        QVERIFY_THROWS_NO_EXCEPTION(inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), {}));
        QCOMPARE(inspection.chapterTracks, (QList<MediaInspector::ChapterTrack>{{QStringLiteral("deu"), 3}}));
    }

    void otherFilesDoNotPlay_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text") << QByteArray("not an audiobook at all\n").repeated(100);
        // The two MPEG-4 files without a movie atom are the ones GStreamer may lose its answer for.
        QTest::newRow("truncated atom") << QByteArray::fromHex("0000002066747970") + QByteArray("M4B ");
        // Both atoms are whole, 8 + 4 + 4 = 16 bytes and 8 + 4 = 12, whereas the row above breaks
        // off after 12 bytes in all.
        QTest::newRow("no movie atom") << QByteArray::fromHex("0000001066747970") + QByteArray("M4B ") +
                                              QByteArray::fromHex("00000000") + QByteArray::fromHex("0000000c6d646174") +
                                              QByteArray("data");
    }

    void otherFilesDoNotPlay()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.m4b"));
        QVERIFY(TestSupport::writeFileContents(path, contents));

        MediaInspector::Inspection inspection;
        // Unplayable contents are an answer, not a failure: an exception here would fail the row
        // before the fields are looked at.
        QVERIFY_THROWS_NO_EXCEPTION(inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(path), {}));
        QVERIFY(!inspection.playable);
        QVERIFY(!inspection.hasArtwork);
        QVERIFY(inspection.chapterTracks.isEmpty());
    }

    // Only MPEG-4 files are answered without the framework: other audio it can play still plays.
    void waveFilePlays()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.wav"));
        QString error;
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "sine=d=1", path}, &error), qPrintable(error));
        MediaInspector::Inspection inspection;
        QVERIFY_THROWS_NO_EXCEPTION(inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(path), {}));
        QVERIFY(inspection.playable);
    }

    void missingFileCannotBeInspected()
    {
        QTemporaryDir dir;
        try {
            GStreamerMediaInspector().inspect(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.m4b"))), {});
            // Reached only when nothing was thrown; without it an inspection that succeeds would
            // pass the test unnoticed.
            QFAIL("a missing file should not be inspected");
        } catch (const MediaInspector::Error &error) {
            QCOMPARE(error.kind(), MediaInspector::Error::Kind::readFailed);
        }
    }

    void silentVideoWithoutAudioDoesNotPlay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("video.mp4"));
        QString error;
        // One second of a 32x32 picture and no audio stream: the container is in order, so only
        // the missing audio can make it unplayable.
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=1", "-c:v", "mpeg4", path}, &error),
                 qPrintable(error));
        MediaInspector::Inspection inspection;
        QVERIFY_THROWS_NO_EXCEPTION(inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(path), {}));
        QVERIFY(!inspection.playable);
    }

    void stoppedBeforeStart()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.m4b"));
        QVERIFY(TestSupport::makeM4B(book, false));
        std::stop_source stop;
        // The book is complete and readable, so the stop requested here is the only reason left
        // for the inspection to throw.
        stop.request_stop();
        try {
            GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), stop.get_token());
            QFAIL("a stopped inspection should throw");
        } catch (const MediaInspector::Error &error) {
            QCOMPARE(error.kind(), MediaInspector::Error::Kind::cancelled);
        }
    }

    // A fifo that nobody writes keeps the discovery waiting for data until its own timeout.
    void stopEndsABlockedDiscovery()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.m4b")));
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        const GStreamerMediaInspector inspector;
        // The task holds path, inspector and stop by reference. They are declared before the
        // future, whose destructor waits for the task, so they outlive it even when a check
        // returns early.
        std::stop_source stop;
        // It has to be launch::async: a deferred task would start only in get(), and the open
        // below would wait forever for a reader.
        auto inspection = std::async(std::launch::async, [&] {
            return inspector.inspect(QUrl::fromLocalFile(QFile::decodeName(path)), stop.get_token());
        });
        // Returns once the discovery has opened the other end; nothing is ever written.
        FileDescriptor writer(::open(path.constData(), O_WRONLY | O_CLOEXEC));
        QVERIFY(writer.isValid());
        // The writer stays open across the stop, since closing it would give the reader an end of
        // file and end the wait for another reason.
        stop.request_stop();
        try {
            // get() rethrows on this thread what the inspection threw on its own.
            inspection.get();
            QFAIL("a stopped inspection should throw");
        } catch (const MediaInspector::Error &error) {
            QCOMPARE(error.kind(), MediaInspector::Error::Kind::cancelled);
        }
    }
};

QTEST_GUILESS_MAIN(GStreamerMediaInspectorTest)
#include "GStreamerMediaInspectorTest.moc"

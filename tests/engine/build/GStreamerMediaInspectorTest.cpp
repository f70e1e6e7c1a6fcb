#include "GLibLeakSuppression.h"
#include "TestSupport.h"
#include "build/GStreamerMediaInspector.h"
#include "build/MP4ChapterLanguage.h"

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

        const auto inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), {});
        QVERIFY(inspection.playable);
        QCOMPARE(inspection.hasArtwork, withChaptersAndCover);
        if (!withChaptersAndCover) {
            QVERIFY(inspection.chapterTracks.isEmpty());
            return;
        }
        // ffmpeg leaves the chapter track's language field 0, which names no ISO 639-2 code.
        QCOMPARE(inspection.chapterTracks, (QList<MediaInspector::ChapterTrack>{{QString(), 3}}));
        MP4ChapterLanguage::set(QStringLiteral("deu"), QUrl::fromLocalFile(book));
        QCOMPARE(GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), {}).chapterTracks,
                 (QList<MediaInspector::ChapterTrack>{{QStringLiteral("deu"), 3}}));
    }

    void otherFilesDoNotPlay_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text") << QByteArray("not an audiobook at all\n").repeated(100);
        QTest::newRow("truncated atom") << QByteArray::fromHex("0000002066747970") + QByteArray("M4B ");
    }

    void otherFilesDoNotPlay()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.m4b"));
        QVERIFY(TestSupport::writeFileContents(path, contents));

        const auto inspection = GStreamerMediaInspector().inspect(QUrl::fromLocalFile(path), {});
        QVERIFY(!inspection.playable);
        QVERIFY(!inspection.hasArtwork);
        QVERIFY(inspection.chapterTracks.isEmpty());
    }

    void silentVideoWithoutAudioDoesNotPlay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("video.mp4"));
        QString error;
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=1", "-c:v", "mpeg4", path}, &error),
                 qPrintable(error));
        QVERIFY(!GStreamerMediaInspector().inspect(QUrl::fromLocalFile(path), {}).playable);
    }

    void stoppedBeforeStart()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.m4b"));
        QVERIFY(TestSupport::makeM4B(book, false));
        std::stop_source stop;
        stop.request_stop();
        try {
            GStreamerMediaInspector().inspect(QUrl::fromLocalFile(book), stop.get_token());
            QFAIL("a stopped inspection should throw");
        } catch (const MediaInspector::Error &error) {
            QCOMPARE(error.kind(), MediaInspector::Error::Kind::cancelled);
        }
    }
};

QTEST_GUILESS_MAIN(GStreamerMediaInspectorTest)
#include "GStreamerMediaInspectorTest.moc"

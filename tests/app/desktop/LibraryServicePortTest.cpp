/*
 * Runs LibraryServicePort against a platform whose music folder the test sets, and checks how it
 * hands results back. One test adds a book for each outcome and compares the failure, the thread
 * the callback ran on and the folder's contents. The other destroys the port right after each add
 * and then runs the event loop, to show that no callback comes through afterwards.
 */
#include "AppFakes.h"
#include "desktop/LibraryServicePort.h"
#include "MusicFolderPlatform.h"

#include <QDir>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using Failure = AppEnvironment::Library::Failure;
// QFETCH and addColumn need the optional failure to be a registered metatype.
Q_DECLARE_METATYPE(std::optional<Failure>)

class LibraryServicePortTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersOnTheMainThread_data()
    {
        using LibraryError = LibraryService::LibraryError;
        QTest::addColumn<LibraryTarget>("target");
        QTest::addColumn<bool>("withMusicFolder");
        QTest::addColumn<std::optional<Failure>>("expected");
        // An optional without a value stands for success throughout this table.
        QTest::newRow("copied into the music folder") << LibraryTarget::music << true << std::optional<Failure>();
        const LibraryError noMusic = LibraryError::appNotFound(LibraryService::musicName);
        QTest::newRow("no music folder")
            << LibraryTarget::music << false
            << std::optional(Failure{noMusic.errorDescription(), QString::fromUtf8(noMusic.what())});
        const LibraryError noPlayer = LibraryError::appNotFound(LibraryService::booksName);
        QTest::newRow("no player") << LibraryTarget::appleBooks << true
                                   << std::optional(Failure{noPlayer.errorDescription(), QString::fromUtf8(noPlayer.what())});
    }

    void answersOnTheMainThread()
    {
        QFETCH(LibraryTarget, target);
        QFETCH(bool, withMusicFolder);
        QFETCH(std::optional<Failure>, expected);
        QTemporaryDir folder;
        const QString music = folder.filePath(QStringLiteral("Music"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Music")));
        const QString book = folder.filePath(QStringLiteral("Book.m4b"));
        QVERIFY(TestSupport::writeFileContents(book, "book"));
        // An empty path makes a platform without a music folder, though the folder itself still
        // exists on disk.
        MusicFolderPlatform platform(withMusicFolder ? music : QString());
        LibraryServicePort port(platform);

        // The promise has to be started before the callback finishes it; its future then tells the
        // wait below that the answer came.
        QPromise<void> answered;
        answered.start();
        std::optional<Failure> failure;
        QThread *thread = nullptr;
        port.add(QUrl::fromLocalFile(book), target, [&](const std::optional<Failure> &given) {
            failure = given;
            thread = QThread::currentThread();
            answered.finish();
        });
        QVERIFY(AppFakes::waitFor(answered.future()));
        // The slot runs on the main thread, so equal pointers mean the callback was brought back
        // there.
        QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(failure, expected);
        // A failure must leave the existing folder empty, while a success leaves just the book
        // under its own name.
        QCOMPARE(QDir(music).entryList(QDir::Files), expected ? QStringList() : QStringList{"Book.m4b"});
    }

    // A port that goes while its copies end drops their answers; it must not run them, nor fail on
    // the way out. Each round gives a finishing copy another chance to meet the port's end.
    void goingWhileCopiesEndDropsTheirAnswers()
    {
        QTemporaryDir folder;
        const QString music = folder.filePath(QStringLiteral("Music"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Music")));
        MusicFolderPlatform platform(music);
        // Declared outside the loop, so it outlives each port whose callback refers to it.
        int answers = 0;
        for (int round = 0; round < 200; ++round) {
            const QString book = folder.filePath(QStringLiteral("Book %1.m4b").arg(round));
            QVERIFY(TestSupport::writeFileContents(book, "book"));
            // Scoped to the round: the port is destroyed straight after add, while its copy may
            // still be running.
            LibraryServicePort port(platform);
            port.add(QUrl::fromLocalFile(book), LibraryTarget::music, [&](const std::optional<Failure> &) { ++answers; });
        }
        // Answers still queued for this thread would run here and raise the count.
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
    }
};

QTEST_GUILESS_MAIN(LibraryServicePortTest)
#include "LibraryServicePortTest.moc"

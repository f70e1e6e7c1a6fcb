/*
 * Checks that HelperMediaInspector turns what a separate helper program does into an Inspection or
 * a MediaInspector::Error. One group of tests runs the real helper through realInspector() on
 * files made on the spot; the other puts a shell script in its place to hang, crash, fail or print
 * a chosen reply. Scripted tests that expect an error mostly ask about plainFile(), so that the
 * question reaches the script, and errorOf() turns the exception into a value to compare. Tests
 * keep their files and scripts in a temporary folder of their own and share no state.
 */
#include "TestSupport.h"
#include "build/HelperMediaInspector.h"
#include "mp4/MP4ChapterLanguage.h"
#include "base/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>

using Kind = MediaInspector::Error::Kind;

namespace {

// The inspector of the build tree's helpers folder, running the real helper.
HelperMediaInspector realInspector()
{
    return HelperMediaInspector(TestSupport::tools().inspectorURL());
}

// Runs `inspect` and gives the MediaInspector::Error it throws, if any.
template <typename Inspect>
std::optional<MediaInspector::Error> errorOf(Inspect inspect)
{
    // Only MediaInspector::Error is caught; another exception passes through and fails the test.
    // An inspection that succeeds gives nullopt, which is why callers check the optional before
    // they dereference it.
    try {
        inspect();
    } catch (const MediaInspector::Error &error) {
        return error;
    }
    return std::nullopt;
}

// A file the helper is asked about: not MPEG-4, so nothing answers it before the helper does.
QString plainFile(const QTemporaryDir &dir)
{
    // The name still ends in .m4b, so it is the contents that keep the file from being answered
    // early.
    return TestSupport::fixtureFile(dir.path(), QStringLiteral("book.m4b"), "plain text\n");
}

} // namespace

class HelperMediaInspectorTest : public QObject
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
        QVERIFY_THROWS_NO_EXCEPTION(inspection = realInspector().inspect(QUrl::fromLocalFile(book), {}));
        QVERIFY(inspection.playable);
        QCOMPARE(inspection.hasArtwork, withChaptersAndCover);
        // Only the book with chapters has a track to relabel, so the plain row is finished here.
        if (!withChaptersAndCover) {
            QVERIFY(inspection.chapterTracks.isEmpty());
            return;
        }
        // ffmpeg leaves the chapter track's language field 0, which names no ISO 639-2 code.
        QCOMPARE(inspection.chapterTracks, (QList<MediaInspector::ChapterTrack>{{QString(), 3}}));
        // Rewrites the language in the same book; the second inspection must report it and leave
        // the 3 beside it as it was.
        MP4ChapterLanguage::set(QStringLiteral("deu"), QUrl::fromLocalFile(book));
        QVERIFY_THROWS_NO_EXCEPTION(inspection = realInspector().inspect(QUrl::fromLocalFile(book), {}));
        QCOMPARE(inspection.chapterTracks, (QList<MediaInspector::ChapterTrack>{{QStringLiteral("deu"), 3}}));
    }

    void otherFilesDoNotPlay_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text") << QByteArray("not an audiobook at all\n").repeated(100);
        // The two MPEG-4 files without a movie atom are the ones GStreamer may lose its answer for.
        QTest::newRow("truncated atom") << QByteArray::fromHex("0000002066747970") + QByteArray("M4B ");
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
        // For the helper too, a file that cannot play is an answer with playable false, not an
        // error.
        QVERIFY_THROWS_NO_EXCEPTION(inspection = realInspector().inspect(QUrl::fromLocalFile(path), {}));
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
        QVERIFY_THROWS_NO_EXCEPTION(inspection = realInspector().inspect(QUrl::fromLocalFile(path), {}));
        QVERIFY(inspection.playable);
    }

    void missingFileCannotBeInspected()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.m4b"));
        const auto error = errorOf([&] { realInspector().inspect(QUrl::fromLocalFile(path), {}); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::readFailed);
        // Only the start is fixed, the path and a colon; the reason that follows is left open.
        QVERIFY2(error->details().startsWith(path + QStringLiteral(": ")), qPrintable(error->details()));
    }

    // A fifo nobody writes would keep the discovery waiting for data until its own timeout.
    void otherThanRegularFilesAreRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.m4b"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // The fifo and the folder itself take the same way out: for the folder the details read
        // "<folder>: not a regular file".
        for (const QString &refused : {path, dir.path()}) {
            const auto error = errorOf([&] { realInspector().inspect(QUrl::fromLocalFile(refused), {}); });
            QVERIFY(error);
            QCOMPARE(*error, MediaInspector::Error(Kind::readFailed, refused + QStringLiteral(": not a regular file")));
        }
    }

    void silentVideoWithoutAudioDoesNotPlay()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("video.mp4"));
        QString error;
        // The file holds a video stream and nothing else, so the helper has to look for audio and
        // not merely for a readable container.
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=1", "-c:v", "mpeg4", path}, &error),
                 qPrintable(error));
        MediaInspector::Inspection inspection;
        QVERIFY_THROWS_NO_EXCEPTION(inspection = realInspector().inspect(QUrl::fromLocalFile(path), {}));
        QVERIFY(!inspection.playable);
    }

    void stoppedBeforeStart()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.m4b"));
        QVERIFY(TestSupport::makeM4B(book, false));
        std::stop_source stop;
        stop.request_stop();
        // Nothing is wrong with the book, so the kind must come from the stop that was requested
        // before the call.
        const auto error = errorOf([&] { realInspector().inspect(QUrl::fromLocalFile(book), stop.get_token()); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::cancelled);
    }

    // The stand-in helper tells when it runs and with which pid, then hangs; the stop must kill it
    // at once rather than wait for the bound.
    void stopKillsTheHelper()
    {
        QTemporaryDir dir;
        const QString started = dir.filePath(QStringLiteral("started"));
        QCOMPARE(::mkfifo(QFile::encodeName(started).constData(), 0600), 0);
        // $$ is the shell's pid, and exec lets sleep take over that same process, so the pid
        // written to the fifo is the one that must die. The echo waits until the test opens the
        // fifo for reading.
        const QString helper = TestSupport::writeScript(
            dir.path(), QStringLiteral("marlowen-inspect"),
            "echo $$ > '" + QFile::encodeName(started) + "'\nexec sleep 600\n");
        const HelperMediaInspector inspector(QUrl::fromLocalFile(helper));
        const QString book = plainFile(dir);
        std::stop_source stop;
        // Runs on a thread of its own, because this one has to read the pid and request the stop
        // while the helper hangs.
        auto inspection = std::async(std::launch::async, [&] {
            return errorOf([&] { inspector.inspect(QUrl::fromLocalFile(book), stop.get_token()); });
        });
        QFile startedPipe(started);
        // Blocks until the script opens the fifo for writing, so the stop below cannot come before
        // the helper runs.
        QVERIFY(startedPipe.open(QIODevice::ReadOnly));
        // An empty or garbled line converts to 0, which the next check refuses before it could be
        // taken for a pid.
        const pid_t pid = startedPipe.readLine().trimmed().toInt();
        QVERIFY(pid > 0);
        stop.request_stop();
        const auto error = inspection.get();
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::cancelled);
        // Checked after get(), so the helper must be gone by the time inspect() has thrown, not
        // some time later.
        QVERIFY(!TestSupport::processExists(pid));
    }

    void helperPastTheBoundTimesOut()
    {
        QTemporaryDir dir;
        const QString helper = TestSupport::writeScript(dir.path(), QStringLiteral("marlowen-inspect"), "exec sleep 600\n");
        const QString book = plainFile(dir);
        // The second argument is the bound: 200 ms against a sleep of 600 s, so the helper cannot
        // end by itself first.
        const HelperMediaInspector inspector(QUrl::fromLocalFile(helper), std::chrono::milliseconds(200));
        const auto error = errorOf([&] { inspector.inspect(QUrl::fromLocalFile(book), {}); });
        QVERIFY(error);
        // A timeout carries the path of the book as its details, not that of the helper.
        QCOMPARE(*error, MediaInspector::Error(Kind::timedOut, book));
    }

    // The helper is asked about the file's path; its reply, with our own chapter tracks, is the
    // answer.
    void answerOfTheHelper()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("a 'quoted' book.m4b"));
        QVERIFY(TestSupport::makeChapteredBook(book));
        // The script insists on exactly one argument, equal to the text in the file "expected"
        // beside it, and otherwise exits with 9, which would surface as an error. Keeping the path
        // in a file spares the script from quoting the apostrophes in it.
        const QString helper = TestSupport::writeScript(
            dir.path(), QStringLiteral("marlowen-inspect"),
            "[ $# -eq 1 ] && [ \"$1\" = \"$(cat \"$(dirname \"$0\")/expected\")\" ] || exit 9\n"
            "echo '{\"playable\": false, \"hasArtwork\": true}'\n");
        TestSupport::fixtureFile(dir.path(), QStringLiteral("expected"), QFile::encodeName(book));
        const MediaInspector::Inspection inspection =
            HelperMediaInspector(QUrl::fromLocalFile(helper)).inspect(QUrl::fromLocalFile(book), {});
        // The reply calls a real book unplayable and claims artwork, so these two values can only
        // be the helper's. It says nothing of chapters: the track with 3 must come from the
        // inspector's own reading of the book.
        QCOMPARE(inspection, (MediaInspector::Inspection{false, {{QString(), 3}}, true}));
    }

    void helperFailures_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: no helper at all
        QTest::addColumn<bool>("executable");
        // The kind travels as an int and is cast back to Kind in helperFailures().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("details"); // after "the inspector <path> "

        // An empty script means that no file is written; executable stays true so that no
        // permissions are changed on a file that is not there.
        QTest::newRow("missing") << QByteArray() << true << int(Kind::setupFailed)
                                 << "could not be started: No such file or directory";
        // Not even root may run a file without any execute bit.
        QTest::newRow("not executable") << QByteArray("exit 0\n") << false << int(Kind::setupFailed)
                                        << "could not be started: Permission denied";
        // The script kills itself with a signal after writing to stderr, so the details must hold
        // the signal, the helper's own words and the closing line about the kill.
        QTest::newRow("crashes") << QByteArray("echo dying >&2\nkill -SEGV $$\n") << true << int(Kind::readFailed)
                                 << "failed (signal 11): dying\nKilled by signal 11 (SIGSEGV)";
        // An ordinary exit is told by its code: status 3 and the stderr line become "failed (exit
        // code 3): no such plug-in".
        QTest::newRow("fails") << QByteArray("echo 'no such plug-in' >&2\nexit 3\n") << true << int(Kind::readFailed)
                               << "failed (exit code 3): no such plug-in";
    }

    void helperFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, executable);
        QFETCH(int, kind);
        QFETCH(QString, details);

        QTemporaryDir dir;
        // The path is put together here because the "missing" row never calls writeScript(); for
        // the other rows the comparison below makes sure that both name the same file.
        QString helper = QDir(dir.path()).filePath(QStringLiteral("marlowen-inspect"));
        if (!script.isEmpty())
            QCOMPARE(TestSupport::writeScript(dir.path(), QStringLiteral("marlowen-inspect"), script), helper);
        if (!executable)
            QVERIFY(QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString book = plainFile(dir);
        const auto error = errorOf([&] { HelperMediaInspector(QUrl::fromLocalFile(helper)).inspect(QUrl::fromLocalFile(book), {}); });
        QVERIFY(error);
        // Kind and details are compared whole. For "fails" the details are "the inspector <path>
        // failed (exit code 3): no such plug-in".
        QCOMPARE(*error, MediaInspector::Error(Kind(kind), QStringLiteral("the inspector ") + helper + u' ' + details));
    }

    void helperReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("details");

        QTest::newRow("garbage") << QByteArray("Segmentation fault") << int(Kind::readFailed)
                                 << "the inspector's reply is unreadable: illegal value";
        // A helper that prints nothing but exits normally is still an error and must not pass for
        // a file that does not play.
        QTest::newRow("nothing") << QByteArray() << int(Kind::readFailed)
                                 << "the inspector's reply is unreadable: illegal value";
        // Valid JSON with the right names, but "yes" is a string. One wrong field is enough to
        // refuse the reply, although hasArtwork is a proper boolean.
        QTest::newRow("wrong type") << QByteArray(R"({"playable": "yes", "hasArtwork": false})") << int(Kind::readFailed)
                                    << "the inspector's reply is unreadable: no boolean \"playable\" and \"hasArtwork\"";
        // The helper's own errors come back with their kind and details.
        QTest::newRow("framework timeout") << QByteArray(R"({"error": {"kind": "timedOut", "details": "/x.m4b"}})")
                                           << int(Kind::timedOut) << "/x.m4b";
        QTest::newRow("framework setup") << QByteArray(R"({"error": {"kind": "setupFailed", "details": "no registry"}})")
                                         << int(Kind::setupFailed) << "no registry";
    }

    void helperReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QFETCH(QString, details);

        QTemporaryDir dir;
        // The reply lies in a file that the script prints with cat, so the quotes in the JSON need
        // no escaping for the shell. The script ends normally in these rows, which leaves the
        // reply alone to decide the error.
        TestSupport::fixtureFile(dir.path(), QStringLiteral("reply"), reply);
        const QString helper = TestSupport::writeScript(dir.path(), QStringLiteral("marlowen-inspect"),
                                                        "cat \"$(dirname \"$0\")/reply\"\n");
        const QString book = plainFile(dir);
        const auto error = errorOf([&] { HelperMediaInspector(QUrl::fromLocalFile(helper)).inspect(QUrl::fromLocalFile(book), {}); });
        QVERIFY(error);
        QCOMPARE(*error, MediaInspector::Error(Kind(kind), details));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(HelperMediaInspectorTest)
#include "HelperMediaInspectorTest.moc"

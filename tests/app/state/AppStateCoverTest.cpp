/*
 * Exercises how AppState takes a cover from raw bytes, a file, the clipboard or the choose panel,
 * and how it removes one. Each test builds an AppState from fakes renewed in init(), starts a load
 * and waits for its future or for a signal, because the cover arrives asynchronously. It then
 * checks the outcome from several sides: the note, the error flag, the cover in the book, the
 * signal counts, the log and the number of calls that reached the normaliser. Gates and clipboard
 * contents are put into the fakes before the state is made from them.
 */
#include "EditingFakes.h"
#include "base/RegularFile.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// One flat colour is enough, since the tests tell covers apart by their size alone. The fill is
// needed because a new QImage holds uninitialised pixels.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(60, 90, 150));
    return image;
}

// The same note stands for a missing file, a FIFO and undecodable content; only the log tells
// these cases apart, so the tests check both.
const QString coverError = QStringLiteral("This file can’t be used as a cover image.");

} // namespace

class AppStateCoverTest : public QObject
{
    Q_OBJECT

    EditingFakes::Environment m_fakes;
    // Shared by all tests of the class and not emptied between them, so every test uses file names
    // of its own. In particular, nothing may create missing.png.
    QTemporaryDir m_directory;

    // The image format follows from the suffix in the name. A failed save gives an empty string
    // instead of a path.
    QString writeImage(const QString &name, QSize size)
    {
        const QString path = m_directory.filePath(name);
        return photo(size).save(path) ? path : QString();
    }

private Q_SLOTS:
    // The notes are compared as English text, so the language must not depend on the machine.
    void initTestCase() { QVERIFY(AppTranslations::install(QLocale(QLocale::English))); }
    // Fresh fakes bring the call and beep counters back to zero and empty the clipboard; the tests
    // compare absolute counts.
    void init() { m_fakes = EditingFakes::Environment(); }

    // The rows cover each way to a square. 3000×2000 is padded and limited to 1400, 200×400 is
    // padded to its longer side 400, and 610×600 loses its 10 surplus columns instead. The advice
    // about low resolution appears at 400 and 500 but no longer at 600, and it comes last when a
    // note has several lines.
    void noteForTheAcceptedCover_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("logged");
        QTest::newRow("wide photo") << QSize(3000, 2000) << "1400 × 1400 px\nFitted to a square from 3000 × 2000"
                                    << "3000×2000 → 1400², letterboxed";
        QTest::newRow("small square") << QSize(500, 500)
                                      << "500 × 500 px\nLow resolution: 1400 × 1400 is recommended"
                                      << "500×500 → 500², none";
        QTest::newRow("nearly square") << QSize(610, 600) << "600 × 600 px\nCropped to a square"
                                       << "610×600 → 600², cropped";
        QTest::newRow("small and tall") << QSize(200, 400)
                                        << "400 × 400 px\nFitted to a square from 200 × 400\n"
                                           "Low resolution: 1400 × 1400 is recommended"
                                        << "200×400 → 400², letterboxed";
    }

    void noteForTheAcceptedCover()
    {
        QFETCH(QSize, size);
        QFETCH(QString, note);
        QFETCH(QString, logged);
        AppState state(m_fakes.make());
        QSignalSpy cover(&state, &AppState::coverChanged);
        // The flag is already false in a new state, so an accepted cover must not announce a
        // change.
        QSignalSpy isError(&state, &AppState::coverNoteIsErrorChanged);
        const AppFakes::LogTail log;
        QVERIFY(waitFor(state.setCover(TestSupport::encodedImage(photo(size), "png"), QStringLiteral("drag and drop"))));
        QCOMPARE(state.coverNote(), note);
        QVERIFY(!state.coverNoteIsError());
        QCOMPARE(isError.count(), 0);
        QCOMPARE(cover.count(), 1);
        QVERIFY(state.book().cover->isSquare());
        QVERIFY(AppFakes::logSince(log).contains("Cover from drag and drop: " + logged));
    }

    void aFileThatIsNoImageKeepsTheCover()
    {
        const QString image = writeImage(QStringLiteral("good.png"), {800, 800});
        const QString text = m_directory.filePath(QStringLiteral("words.jpg"));
        QVERIFY(TestSupport::writeFileContents(text, "Not a picture at all.\n"));
        AppState state(m_fakes.make());
        QVERIFY(waitFor(state.setCover(QUrl::fromLocalFile(image))));
        // A copy, so that the later comparison covers the whole cover and not just its presence.
        const std::optional<Cover> before = state.book().cover;
        QVERIFY(before);

        QSignalSpy cover(&state, &AppState::coverChanged);
        const AppFakes::LogTail log;
        QVERIFY(waitFor(state.setCover(QUrl::fromLocalFile(text))));
        QCOMPARE(state.coverNote(), coverError);
        QVERIFY(state.coverNoteIsError());
        QCOMPARE(state.book().cover, before);
        QCOMPARE(cover.count(), 0);
        // Refused on its first bytes: the normaliser never saw it.
        QCOMPARE(m_fakes.normaliser->calls(), 1);
        QVERIFY(AppFakes::logSince(log).contains("Cover from " + text + " rejected: "));

        // A file that cannot be opened gives the same note as one with wrong content, but is
        // logged as unreadable instead of rejected.
        const QString missing = m_directory.filePath(QStringLiteral("missing.png"));
        const AppFakes::LogTail secondLog;
        QVERIFY(waitFor(state.setCover(QUrl::fromLocalFile(missing))));
        QCOMPARE(state.coverNote(), coverError);
        QVERIFY(AppFakes::logSince(secondLog).contains("Cannot read cover file " + missing + ": "));
    }

    // Reading a FIFO would wait for a writer forever, and quitting with it.
    void aFifoIsRefusedWithoutWaiting()
    {
        const QString fifo = m_directory.filePath(QStringLiteral("cover-pipe.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Held by pointer so that the test can destroy the state itself at the end, which must
        // return as well.
        auto state = std::make_unique<AppState>(m_fakes.make());
        const AppFakes::LogTail log;
        QFuture<void> loading = state->setCover(QUrl::fromLocalFile(fifo));
        // If the load does hang, opening the write end releases the blocked reader, so that
        // destroying the state does not hang too. O_NONBLOCK keeps this open from waiting when
        // there is no reader.
        if (!waitFor(loading)) {
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
            QFAIL("the cover load waited on the fifo");
        }
        QCOMPARE(state->coverNote(), coverError);
        QVERIFY(AppFakes::logSince(log).contains("Cannot read cover file " + fifo + ": "
                                                 + RegularFile::OpenError::notRegular().description()));
        state.reset();
    }

    void bytesThatAreNoImage()
    {
        AppState state(m_fakes.make());
        const AppFakes::LogTail log;
        // The data begins like a PNG but breaks off the signature after four bytes, so a look at
        // the first letters alone would not be enough to refuse it.
        QVERIFY(waitFor(state.setCover(QByteArray("\x89PNG but not really"), QStringLiteral("clipboard"))));
        QCOMPARE(state.coverNote(), coverError);
        QVERIFY(state.coverNoteIsError());
        QVERIFY(!state.book().cover);
        QVERIFY(AppFakes::logSince(log).contains("Cover from clipboard rejected: "));
    }

    // Removing clears the cover and the note but leaves the error flag of the last failed load
    // standing. Only the next accepted cover resets it.
    void removingKeepsTheErrorFlagUntilTheNextCover()
    {
        AppState state(m_fakes.make());
        QVERIFY(waitFor(state.setCover(TestSupport::encodedImage(photo({700, 700}), "png"), "clipboard")));
        QVERIFY(waitFor(state.setCover(QByteArray("nothing"), "clipboard")));
        QVERIFY(state.coverNoteIsError());
        QVERIFY(state.book().cover);

        QSignalSpy cover(&state, &AppState::coverChanged);
        state.removeCover();
        QVERIFY(!state.book().cover);
        QCOMPARE(state.coverNote(), QString());
        QVERIFY(state.coverNoteIsError());
        QCOMPARE(cover.count(), 1);

        QVERIFY(waitFor(state.setCover(TestSupport::encodedImage(photo({700, 700}), "png"), "clipboard")));
        QVERIFY(!state.coverNoteIsError());
        QCOMPARE(state.coverNote(), QStringLiteral("700 × 700 px"));
    }

    // The file is 800 wide and the data 300, so the resulting width shows which source was used.
    // An expectedSide of 0 means that nothing can be pasted.
    void pasting_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("withData");
        QTest::addColumn<int>("expectedSide");
        QTest::newRow("file and data: the file") << true << true << 800;
        QTest::newRow("data only") << false << true << 300;
        QTest::newRow("nothing usable") << false << false << 0;
    }

    void pasting()
    {
        QFETCH(bool, withFile);
        QFETCH(bool, withData);
        QFETCH(int, expectedSide);
        if (withFile)
            m_fakes.clipboard->files = {QUrl::fromLocalFile(writeImage(QStringLiteral("pasted.png"), {800, 800}))};
        if (withData)
            m_fakes.clipboard->image = TestSupport::encodedImage(photo({300, 300}), "png");
        AppState state(m_fakes.make());
        // An earlier note that pasting nothing leaves alone.
        QVERIFY(waitFor(state.setCover(QByteArray("nothing"), "clipboard")));
        QSignalSpy cover(&state, &AppState::coverChanged);
        QSignalSpy note(&state, &AppState::coverNoteChanged);
        state.pasteCover();
        // With nothing to paste, the beep comes before pasteCover() returns, so there is no signal
        // to wait for.
        if (expectedSide == 0) {
            QCOMPARE(m_fakes.beep->count, 1);
            QCOMPARE(note.count(), 0);
            QCOMPARE(state.coverNote(), coverError);
            return;
        }
        // wait() counts only signals that arrive after it is called. This works because the load
        // reports through the event loop, after pasteCover() has returned.
        QVERIFY(cover.wait(30000));
        QCOMPARE(state.book().cover->pixelWidth, expectedSide);
        QCOMPARE(m_fakes.beep->count, 0);
    }

    void pastedAudioFileIsRefused()
    {
        const QString song = m_directory.filePath(QStringLiteral("song.mp3"));
        QVERIFY(TestSupport::makeSine(song, 1, {"-c:a", "libmp3lame"}));
        m_fakes.clipboard->files = {QUrl::fromLocalFile(song)};
        AppState state(m_fakes.make());
        // A refused file changes the note and not the cover, so the note is the signal to wait
        // for.
        QSignalSpy note(&state, &AppState::coverNoteChanged);
        state.pasteCover();
        QVERIFY(note.wait(30000));
        QCOMPARE(state.coverNote(), coverError);
        QVERIFY(state.book().chapters.isEmpty());
        QCOMPARE(m_fakes.normaliser->calls(), 0);
    }

    // Loads are not ordered by their start: whichever finishes last sets the cover and the note.
    // Here the 900 cover is applied first and the earlier 300 one then replaces it.
    void theLaterFinisherWins()
    {
        const std::shared_ptr<Gate> first = m_fakes.normaliser->addGate();
        const std::shared_ptr<Gate> second = m_fakes.normaliser->addGate();
        AppState state(m_fakes.make());
        const QFuture<void> small = state.setCover(TestSupport::encodedImage(photo({300, 300}), "png"), "first");
        // The second load may start only once the first has reached the normaliser; otherwise it
        // would be open which load waits at which gate.
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes.normaliser->calls(), 1, 30000);
        const QFuture<void> large = state.setCover(TestSupport::encodedImage(photo({900, 900}), "png"), "second");
        QTRY_COMPARE_WITH_TIMEOUT(m_fakes.normaliser->calls(), 2, 30000);

        second->open();
        QVERIFY(waitFor(large));
        QCOMPARE(state.book().cover->pixelWidth, 900);
        first->open();
        QVERIFY(waitFor(small));
        QCOMPARE(state.book().cover->pixelWidth, 300);
        QCOMPARE(state.coverNote(), QStringLiteral("300 × 300 px\nLow resolution: 1400 × 1400 is recommended"));
    }

    void chosenFile()
    {
        const QString image = writeImage(QStringLiteral("chosen.png"), {640, 640});
        AppState state(m_fakes.make());
        state.presentChooseCoverPanel();
        QVERIFY(m_fakes.prompts->coverFileAnswer);
        // The fake keeps the panel's callback instead of showing a panel. Taking it out with
        // exchange leaves the slot empty for the next panel, and nullopt plays the part of a
        // cancelled choice, which must start no load.
        std::exchange(m_fakes.prompts->coverFileAnswer, {})(std::nullopt);
        QCOMPARE(m_fakes.normaliser->calls(), 0);

        state.presentChooseCoverPanel();
        QSignalSpy cover(&state, &AppState::coverChanged);
        std::exchange(m_fakes.prompts->coverFileAnswer, {})(QUrl::fromLocalFile(image));
        QVERIFY(cover.wait(30000));
        QCOMPARE(state.book().cover->pixelWidth, 640);
    }
};

// The test class is declared in a source file, so its moc output has to be included here as well.
QTEST_MAIN(AppStateCoverTest)
#include "AppStateCoverTest.moc"

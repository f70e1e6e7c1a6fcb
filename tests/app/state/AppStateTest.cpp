/*
 * Drives an AppState built on faked surroundings and checks what it stores, which signals it
 * sends, what it logs and which files it removes. Changes go in through the details, the chapter
 * editing, the build session or a whole book handed to setBook(); results are read back from the
 * same objects and from signal spies. Resetting to a new book and checking the tools return
 * futures, so those tests wait for them before they look at the outcome. Order matters throughout:
 * fakes are adjusted before make() is called, and a spy or log mark is placed after the setup it
 * should not count and before the step it measures.
 */
#include "AppFakes.h"
#include "BookDetailRows.h"
#include "KeySpy.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace AppFakes;

// The data tables below have BuildPhase columns, which pass through QVariant and so need a
// metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(BuildPhase)

namespace {

// The id is random on each call, so two calls with the same title give two different chapters. A
// test that wants the same chapter again copies it out of state.book(). The path is only a value
// here; no audio file is created.
Chapter chapter(const QString &title, const Chapter::Analysis &analysis = {Chapter::Analysis::Pending{}})
{
    Chapter made;
    made.id = QUuid::createUuid();
    made.sourceURL = QUrl::fromLocalFile("/audio/" + title + ".mp3");
    made.title = title;
    made.analysis = analysis;
    return made;
}

// Only the duration is set; the other fields of the info keep their defaults.
Chapter::Analysis ready(double seconds = 2)
{
    AudioFileInfo info;
    info.duration = seconds;
    return {Chapter::Analysis::Ready{info}};
}

Chapter::Analysis failed()
{
    return {Chapter::Analysis::Failed{QStringLiteral("The audio file could not be decoded.")}};
}

BuildPhase reviewingPhase()
{
    return BuildPhase{BuildPhase::Reviewing{}};
}

BuildPhase buildingPhase()
{
    return BuildPhase{BuildPhase::Building{}};
}

BuildPhase finishedPhase()
{
    return BuildPhase{BuildPhase::Finished{}};
}

// Builds a new value on each call, so setting it twice shows that phases are compared by content.
BuildPhase failedPhase()
{
    return BuildPhase{BuildPhase::Failed{BuildFailure{QStringLiteral("Title"), QStringLiteral("Message"), {}}}};
}

// A value of the detail's property, the `which`th of several that differ.
// A value for the detail: a text naming it, or for the series number a number.
QVariant sampleValue(BookDetails::Key key, int which)
{
    // Key name and number both go into the text, so values of two details differ as well as the
    // first and second value of one detail.
    if (key != BookDetails::Key::seriesNumber)
        return QStringLiteral("%1 %2").arg(BookDetails::keyName(key)).arg(which);
    return QVariant(qint64(which));
}

} // namespace

class AppStateTest : public QObject
{
    Q_OBJECT

    Environment m_fakes;

private Q_SLOTS:
    // QTest calls this before each test function and each data row. Fresh fakes keep a replaced
    // locateTools from reaching the next test, and the exact counts of questions asked rely on
    // starting from zero.
    void init() { m_fakes = Environment(); }

    void startsWithAnEmptyBookAndIdle()
    {
        AppState state(m_fakes.make());
        QVERIFY(state.tools());
        QCOMPARE(state.book(), Audiobook());
        // A default book is not blank everywhere: the genre is filled in, so a reset that compares
        // equal to Audiobook() also brings the genre back.
        QCOMPARE(state.book().metadata.genre, QStringLiteral("Audiobook"));
        QCOMPARE(state.buildSession()->phase(), BuildPhase::Kind::idle);
        QCOMPARE(state.buildSession()->libraryStatus(), LibraryStatus());
        QVERIFY(!state.buildSession()->buildStartedAt().isValid());
        QVERIFY(!state.buildSession()->hasBuildTask() && !state.buildSession()->wasBound() && !state.buildSession()->canBind());
        QVERIFY(!state.buildSession()->buildActivity().isRunning());
    }

    void samePhaseTwiceNotifiesOnce()
    {
        AppState state(m_fakes.make());
        QSignalSpy phase(state.buildSession(), &BuildSession::buildPhaseChanged);
        QSignalSpy book(&state, &AppState::bookChanged);
        state.buildSession()->setBuildPhase(failedPhase());
        state.buildSession()->setBuildPhase(failedPhase());
        QCOMPARE(phase.count(), 1);
        state.buildSession()->setBuildPhase(reviewingPhase());
        QCOMPARE(phase.count(), 2);
        // The phase is no part of the book, so changing it must not look like an edit.
        QCOMPARE(book.count(), 0);
    }

    void detailWritesNotifyOnlyTheirOwnRealChanges()
    {
        AppState state(m_fakes.make());
        const KeySpy<BookDetails> title(state.details(), BookDetails::Key::title);
        const KeySpy<BookDetails> author(state.details(), BookDetails::Key::author);
        QSignalSpy book(&state, &AppState::bookChanged);
        QSignalSpy canBind(state.buildSession(), &BuildSession::canBindChanged);
        QSignalSpy chapters(&state, &AppState::chaptersChanged);

        state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        QCOMPARE(state.book().metadata.title, QStringLiteral("Dune"));
        QCOMPARE(state.book().metadata.title, QStringLiteral("Dune"));
        QCOMPARE(title.count(), 1);
        QCOMPARE(book.count(), 1);

        // Three writes that change nothing: the title it already has, an empty author where none
        // was set, and no number where there is none. None of them may notify.
        state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        state.details()->setValue(BookDetails::Key::author, QString());
        state.details()->setValue(BookDetails::Key::seriesNumber, QVariant());
        QCOMPARE(title.count(), 1);
        QCOMPARE(author.count(), 0);
        QCOMPARE(book.count(), 1);

        // The number goes in as an int and comes back as a qint64.
        state.details()->setValue(BookDetails::Key::seriesNumber, 3);
        QCOMPARE(state.details()->value(BookDetails::Key::seriesNumber), QVariant(qint64(3)));
        // Text that is no number clears the stored one rather than leaving 3 in place, so this
        // counts as a change. With the title and the 3 before it, that makes the three book
        // signals checked below.
        state.details()->setValue(BookDetails::Key::seriesNumber, QStringLiteral("three"));
        QVERIFY(!state.details()->value(BookDetails::Key::seriesNumber).isValid());
        QCOMPARE(book.count(), 3);
        QCOMPARE(title.count(), 1);
        QCOMPARE(canBind.count(), 0);
        QCOMPARE(chapters.count(), 0);

        // A chapter given its own title again changes nothing, in the state or in its row.
        state.setBook(Audiobook{state.book().metadata, {chapter(QStringLiteral("One"))}, std::nullopt});
        QCOMPARE(chapters.count(), 1);
        // Placed after the chapter was added, so it sees only what the second setBook() does to
        // existing rows.
        QSignalSpy rows(state.chapters(), &QAbstractItemModel::dataChanged);
        // The copy keeps the chapter's id. A second call of chapter() would bring a new id and
        // with it a real change.
        Audiobook same = state.book();
        same.chapters[0].title = QStringLiteral("One");
        state.setBook(same);
        QCOMPARE(chapters.count(), 1);
        // Three detail writes and the first setBook() make four; setting the equal book adds none.
        QCOMPARE(book.count(), 4);
        QCOMPARE(rows.count(), 0);
    }

    // The rows carry the key as an int, which the test turns back into a BookDetails::Key.
    void everyDetailsChangeIsSignalledAndReachesTheBook_data()
    {
        addBookDetailRows();
    }

    // Writing a detail stores it in the book and notifies that detail and the book alone; a whole
    // book that differs in that detail alone notifies it alone too.
    void everyDetailsChangeIsSignalledAndReachesTheBook()
    {
        QFETCH(int, key);
        const auto detail = BookDetails::Key(key);
        AppState state(m_fakes.make());
        BookDetails &details = *state.details();
        // One spy for each key except the one under test. They are created before the first write
        // and read once at the end, so they cover both the single write and the whole-book change.
        std::vector<std::unique_ptr<KeySpy<BookDetails>>> others;
        for (const QString &name : BookDetails::keyNames()) {
            if (name != BookDetails::keyName(detail))
                others.push_back(std::make_unique<KeySpy<BookDetails>>(&details, *BookDetails::keyNamed(name)));
        }
        const KeySpy<BookDetails> changed(&details, detail);
        QSignalSpy book(&state, &AppState::bookChanged);

        const QVariant first = sampleValue(detail, 1);
        // This write goes by the key's name and the repeat below by the key itself. The repeat
        // staying silent shows that both forms reach the same stored value.
        details.setValue(BookDetails::keyName(detail), first);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(book.count(), 1);
        QCOMPARE(BookDetails::value(state.book().metadata, detail), first);
        QCOMPARE(details.value(BookDetails::keyName(detail)), first);
        details.setValue(detail, first);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(book.count(), 1);

        Audiobook whole = state.book();
        const QVariant second = sampleValue(detail, 2);
        // Changes the local copy only; the state learns of the new value through setBook(), which
        // has to find out by itself which detail differs.
        BookDetails::store(whole.metadata, detail, second);
        state.setBook(whole);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(book.count(), 2);
        QCOMPARE(details.value(detail), second);
        for (const auto &other : others)
            QCOMPARE(other->count(), 0);
    }

    // The setup gives the reset something to undo in each part: a title, a chapter, a selection, a
    // book that can be bound and one that was bound. A part already at its default would send no
    // signal and the count at the end would fall short.
    void aSlotSeesTheWholeOperation()
    {
        AppState state(m_fakes.make());
        state.setBook(Audiobook{BookMetadata(), {chapter(QStringLiteral("One"), ready())}, std::nullopt});
        state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        state.chapterEditing()->setSelection({state.book().chapters.first().id});
        QVERIFY(state.buildSession()->canBind());
        QVERIFY(buildAsItStands(state, m_fakes));

        // Whichever signal comes first, the reset is complete by then.
        QList<bool> seen;
        const auto look = [&] {
            seen.append(state.book() == Audiobook() && state.chapterEditing()->selection().isEmpty() && !state.buildSession()->wasBound()
                        && !state.buildSession()->canBind() && state.chapters()->rowCount() == 0);
        };
        connect(state.details(), &BookDetails::changed, this, look);
        for (const auto signal : {&AppState::bookChanged, &AppState::chaptersChanged})
            connect(&state, signal, this, look);
        connect(state.chapterEditing(), &ChapterEditing::selectionChanged, this, look);
        for (const auto signal : {&BuildSession::wasBoundChanged, &BuildSession::canBindChanged})
            connect(state.buildSession(), signal, this, look);
        waitFor(state.newAudiobook());
        // Six calls, one for each connected signal. BookDetails::changed comes just once because
        // the title is the only detail that differs from an empty book. A signal sent halfway
        // through the reset would put a false in the list.
        QCOMPARE(seen, QList<bool>(6, true));
    }

    void derivedCountsFollowTheChapters()
    {
        AppState state(m_fakes.make());
        QSignalSpy analyzing(&state, &AppState::analyzingCountChanged);
        QSignalSpy failedCount(&state, &AppState::failedCountChanged);
        state.setBook(Audiobook{BookMetadata(),
                                 {chapter("a"), chapter("b", ready()), chapter("c", failed()), chapter("d")},
                                 std::nullopt});
        // Chapters a and d are pending, b is ready and c has failed, giving 2 and 1. Each count
        // goes from 0 to its new value in one step, so each notifies once and not once per
        // chapter.
        QCOMPARE(state.analyzingCount(), 2);
        QCOMPARE(state.failedCount(), 1);
        QCOMPARE(analyzing.count(), 1);
        QCOMPARE(failedCount.count(), 1);
        Audiobook book = state.book();
        // Chapter a becomes ready, which takes the pending count from 2 to 1. The failed count
        // stays at 1 and must therefore keep quiet.
        book.chapters[0].analysis = ready();
        state.setBook(book);
        QCOMPARE(state.analyzingCount(), 1);
        QCOMPARE(analyzing.count(), 2);
        QCOMPARE(failedCount.count(), 1);
    }

    // The rows follow one rule: a selection can move in a direction when at least one selected
    // chapter has an unselected one on that side.
    void canMoveSelection_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::newRow("nothing") << QList<int>{} << false << false;
        QTest::newRow("the first") << QList<int>{0} << false << true;
        QTest::newRow("the last") << QList<int>{3} << true << false;
        // The first cannot go up, but the third can pass the second, which is enough. Downwards,
        // the first can pass the second.
        QTest::newRow("the first and the third") << QList<int>{0, 2} << true << true;
        // Both are already packed against the top, so nothing unselected lies above them, while
        // the third and fourth lie below.
        QTest::newRow("the top two") << QList<int>{0, 1} << false << true;
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << false << false;
    }

    void canMoveSelection()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, up);
        QFETCH(bool, down);
        AppState state(m_fakes.make());
        state.setBook(Audiobook{BookMetadata(), {chapter("1"), chapter("2"), chapter("3"), chapter("4")}, std::nullopt});
        QSignalSpy upChanged(state.chapterEditing(), &ChapterEditing::canMoveSelectionUpChanged);
        // Ids are made at run time, so the rows name chapters by position and the test looks up
        // the ids here.
        QSet<QUuid> ids;
        for (const int at : selected)
            ids.insert(state.book().chapters.at(at).id);
        state.chapterEditing()->setSelection(ids);
        QCOMPARE(state.chapterEditing()->canMoveSelectionUp(), up);
        QCOMPARE(state.chapterEditing()->canMoveSelectionDown(), down);
        // Nothing is selected at first and the answer is false, so the signal is due only in rows
        // where it turns true.
        QCOMPARE(upChanged.count(), up ? 1 : 0);
    }

    // Crosses five phases with four states of the book, twenty rows in all. The phase is decisive
    // first: outside idle and finished nothing happens, whatever the book holds.
    void newAudiobook_data()
    {
        QTest::addColumn<BuildPhase>("phase");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("expected");

        const QList<std::pair<const char *, BuildPhase>> phases = {
            {"idle", BuildPhase()},         {"reviewing", reviewingPhase()}, {"building", buildingPhase()},
            {"finished", finishedPhase()}, {"failed", failedPhase()},
        };
        // Outcomes for the phases that allow a reset. The user is asked only when there is work
        // that no build has captured: a book never built, or one changed since its build.
        const QList<std::pair<const char *, const char *>> acting = {
            {"pristine", "reset"}, {"title typed", "ask"}, {"just built", "reset"}, {"built then renamed", "ask"}};
        for (const auto &[phaseName, phase] : phases) {
            const bool allowed = phase.is(BuildPhase::Kind::idle) || phase.is(BuildPhase::Kind::finished);
            for (const auto &[bookName, outcome] : acting) {
                QTest::addRow("%s, %s", phaseName, bookName)
                    << phase << QString::fromLatin1(bookName) << QString::fromLatin1(allowed ? outcome : "nothing");
            }
        }
    }

    void newAudiobook()
    {
        QFETCH(BuildPhase, phase);
        QFETCH(QString, book);
        QFETCH(QString, expected);
        AppState state(m_fakes.make());
        if (book != QLatin1String("pristine")) {
            state.setBook(Audiobook{BookMetadata(), {chapter("One", ready()), chapter("Two", ready())}, std::nullopt});
            state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        }
        // Matches "built then renamed" but not "just built", which has the word at its end and is
        // handled by the branch below.
        if (book.startsWith(QLatin1String("built"))) {
            QVERIFY(buildAsItStands(state, m_fakes));
            Audiobook renamed = state.book();
            // Renaming after the build makes the book differ from what was built, so the question
            // is due again.
            renamed.chapters[1].title = QStringLiteral("Second");
            state.setBook(renamed);
        } else if (book == QLatin1String("just built")) {
            QVERIFY(buildAsItStands(state, m_fakes));
        }
        // Set last, so the row's phase holds whatever the build above left behind.
        state.buildSession()->setBuildPhase(phase);
        const Audiobook before = state.book();
        const LogTail log;

        const QFuture<void> done = state.newAudiobook();
        // The fake holds the question open until newBookAnswer is called. Until then the future
        // must stay unfinished and the book untouched; waiting before answering would not get
        // anywhere.
        if (expected == QLatin1String("ask")) {
            QCOMPARE(m_fakes.prompts->newBookQuestions, 1);
            QVERIFY(!done.isFinished());
            QCOMPARE(state.book(), before);
            m_fakes.prompts->newBookAnswer(true);
        }
        QVERIFY(waitFor(done));
        if (expected == QLatin1String("nothing")) {
            QCOMPARE(m_fakes.prompts->newBookQuestions, 0);
            QCOMPARE(state.book(), before);
            QCOMPARE(state.buildSession()->buildPhase(), phase);
            QVERIFY(!logSince(log).contains(QLatin1String("New audiobook")));
            return;
        }
        QCOMPARE(m_fakes.prompts->newBookQuestions, expected == QLatin1String("ask") ? 1 : 0);
        QCOMPARE(state.book(), Audiobook());
        QCOMPARE(state.buildSession()->phase(), BuildPhase::Kind::idle);
        QVERIFY(!state.buildSession()->wasBound());
        QVERIFY(logSince(log).contains(QLatin1String("New audiobook")));
    }

    // The phase here is set between the question and its answer. Consent alone does not decide:
    // with reviewing or building under way by then, a confirmed reset is dropped.
    void newAudiobookLooksAtThePhaseAgainWhenAnswered_data()
    {
        QTest::addColumn<BuildPhase>("phaseMeanwhile");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("resets");
        QTest::newRow("still idle, confirmed") << BuildPhase() << true << true;
        QTest::newRow("still idle, cancelled") << BuildPhase() << false << false;
        QTest::newRow("finished meanwhile, confirmed") << finishedPhase() << true << true;
        QTest::newRow("reviewing meanwhile") << reviewingPhase() << true << false;
        QTest::newRow("building meanwhile") << buildingPhase() << true << false;
    }

    void newAudiobookLooksAtThePhaseAgainWhenAnswered()
    {
        QFETCH(BuildPhase, phaseMeanwhile);
        QFETCH(bool, answer);
        QFETCH(bool, resets);
        AppState state(m_fakes.make());
        state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        const QFuture<void> done = state.newAudiobook();
        QCOMPARE(m_fakes.prompts->newBookQuestions, 1);
        // Must come after newAudiobook(), which asks only because the phase was idle at the time,
        // and before the answer, which makes it look at the phase again.
        state.buildSession()->setBuildPhase(phaseMeanwhile);
        m_fakes.prompts->newBookAnswer(answer);
        QVERIFY(waitFor(done));
        QCOMPARE(state.book().metadata.title, resets ? QString() : QStringLiteral("Dune"));
        // A reset also puts the phase back to idle, as in the row that had finished meanwhile.
        // Without a reset, the phase set above stays.
        QCOMPARE(state.buildSession()->buildPhase(), resets ? BuildPhase() : phaseMeanwhile);
    }

    // The inner block destroys the state while the question is open; the fake prompts outlive it
    // and still deliver the answer. The future has to finish even so, or whoever waits on it would
    // hang.
    void aLateAnswerAfterTheStateIsGoneDoesNothing()
    {
        QFuture<void> done;
        {
            AppState state(m_fakes.make());
            state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
            done = state.newAudiobook();
        }
        m_fakes.prompts->newBookAnswer(true);
        QVERIFY(waitFor(done));
    }

    void resetKeepsTheStartTimeAndClearsTheRest()
    {
        AppState state(m_fakes.make());
        state.setBook(Audiobook{BookMetadata(), {chapter("One", ready())}, Cover{QByteArray("jpeg"), 700, 700}});
        state.details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        state.chapterEditing()->setSelection({state.book().chapters.first().id});
        state.chapterEditing()->setEditingChapterID(state.book().chapters.first().id);
        QVERIFY(buildAsItStands(state, m_fakes));
        // A finished build of an unchanged book allows a reset without a question. The spies come
        // after this, so they count the reset alone.
        state.buildSession()->setBuildPhase(finishedPhase());
        QSignalSpy libraryStatus(state.buildSession(), &BuildSession::libraryStatusChanged);
        QSignalSpy startedAt(state.buildSession(), &BuildSession::buildStartedAtChanged);
        QSignalSpy cover(&state, &AppState::coverChanged);
        QSignalSpy selection(state.chapterEditing(), &ChapterEditing::selectionChanged);
        QSignalSpy editing(state.chapterEditing(), &ChapterEditing::editingChapterIDChanged);

        QVERIFY(waitFor(state.newAudiobook()));
        QCOMPARE(m_fakes.prompts->newBookQuestions, 0);
        QCOMPARE(state.book(), Audiobook());
        QVERIFY(!state.hasCover());
        QVERIFY(state.chapterEditing()->selection().isEmpty());
        QVERIFY(state.chapterEditing()->editingChapterID().isNull());
        // The library status is already at its default before the reset, hence no signal for it.
        // The start time sends none either, because the reset leaves it as it was.
        QCOMPARE(state.buildSession()->libraryStatus(), LibraryStatus());
        QCOMPARE(libraryStatus.count(), 0);
        QCOMPARE(startedAt.count(), 0);
        QCOMPARE(cover.count(), 1);
        QCOMPARE(selection.count(), 1);
        QCOMPARE(editing.count(), 1);
    }

    // Each row gives the shell commands the stub ffmpeg runs and a piece of text the log must
    // contain.
    void checkTools_data()
    {
        QTest::addColumn<QByteArray>("ffmpeg");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a version line without a line break")
            << QByteArray("printf 'ffmpeg version 9.9-stub Copyright'") << "[INFO] Using ffmpeg version 9.9-stub Copyright";
        // The doubled backslashes leave the line break for the shell's printf to make. The break
        // that ends the expected text proves that the second line of output was cut off.
        QTest::newRow("only the first line")
            << QByteArray("printf 'ffmpeg version 5.1\\nbuilt with gcc\\n'") << "[INFO] Using ffmpeg version 5.1\n";
        // A tool that succeeds but prints nothing still counts as started, so the line appears
        // with an empty version.
        QTest::newRow("an empty output") << QByteArray("true") << "[INFO] Using \n";
        QTest::newRow("a failing tool")
            << QByteArray("echo broken >&2; exit 1") << "[ERROR] Bundled FFmpeg failed to start: ";
    }

    void checkTools()
    {
        QFETCH(QByteArray, ffmpeg);
        QFETCH(QString, logged);
        // Holds the stub tools, so it has to last until checkTools() has finished running them.
        QTemporaryDir folder;
        const FFmpegTools stub = TestSupport::stubTools(folder.path(), ffmpeg, "true");
        // Replaced before make(), so the state is built with the stub. The lambda keeps its own
        // copy of the tools.
        m_fakes.locateTools = [stub] { return stub; };
        AppState state(m_fakes.make());
        const LogTail log;
        QVERIFY(waitFor(state.checkTools()));
        const QString text = logSince(log);
        QVERIFY2(text.contains(logged), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("leftover")));
        if (logged.startsWith(QLatin1String("[ERROR]")))
            QVERIFY(!text.contains(QLatin1String("Using")));
    }

    // Two hidden partial files lie in the output folder, and only the one with the marker and 16
    // hex digits before ".partial" may go. The plainer name could belong to someone else, so it
    // must survive with its contents intact.
    void startSweepsAbandonedPartialBooksFromTheOutputFolder()
    {
        QTemporaryDir output;
        const QString abandoned = output.filePath(QStringLiteral(".Book.m4b.marlowen-0123456789abcdef.partial"));
        const QString others = output.filePath(QStringLiteral(".Book.m4b.partial"));
        QVERIFY(TestSupport::writeFileContents(abandoned, "half a book"));
        QVERIFY(TestSupport::writeFileContents(others, "someone else's"));
        m_fakes.settings->folder = QUrl::fromLocalFile(output.path());
        AppState state(m_fakes.make());
        const LogTail log;
        QVERIFY(waitFor(state.checkTools()));
        const QString text = logSince(log);
        QVERIFY2(log.has(QStringLiteral("Removed"), {QStringLiteral("1"), QStringLiteral("partial books")}),
                 qPrintable(text));
        QVERIFY(!QFile::exists(abandoned));
        QCOMPARE(TestSupport::fileContents(others), QByteArray("someone else's"));
    }

    // Builds that fell back to the private root may leave folders there too.
    void theSweepAlsoClearsThePrivateRoot()
    {
        const TempWorkspace staleHere = TempWorkspace::create(TempWorkspace::root());
        const TempWorkspace staleThere = TempWorkspace::create(TempWorkspace::fallbackRoot());
        const TempWorkspace live = TempWorkspace::create(TempWorkspace::fallbackRoot());
        // Overwrites the recorded process id with one that no process has, which marks these two
        // folders as abandoned. The third keeps what create() gave it and must survive.
        for (const TempWorkspace &stale : {staleHere, staleThere})
            QVERIFY(TestSupport::writeFileContents(stale.file(QStringLiteral(".pid")).toLocalFile(), "999999999"));

        AppState state(m_fakes.make());
        const LogTail log;
        QVERIFY(waitFor(state.checkTools()));
        const QString text = logSince(log);
        // One stale folder from each root makes two; a sweep of a single root would report 1.
        QVERIFY2(text.contains(QLatin1String("[INFO] Removed 2 leftover temporary folders")), qPrintable(text));
        QVERIFY(!QDir(staleHere.url.toLocalFile()).exists());
        QVERIFY(!QDir(staleThere.url.toLocalFile()).exists());
        QVERIFY(QDir(live.url.toLocalFile()).exists());
        // The sweep spares this folder, so the test has to delete it itself.
        live.remove();
    }

    void missingToolsStillSweepStaleWorkspaces()
    {
        const QUrl root = TempWorkspace::root();
        const TempWorkspace stale = TempWorkspace::create(root);
        const TempWorkspace live = TempWorkspace::create(root);
        // No process has this id: the maximum pid is far lower.
        QVERIFY(TestSupport::writeFileContents(stale.file(QStringLiteral(".pid")).toLocalFile(), "999999999"));

        // Taken before the state is built, unlike in the other tests, because the missing tools
        // are logged during construction.
        const LogTail log;
        m_fakes.locateTools = [] { return FFmpegTools(QUrl::fromLocalFile(QStringLiteral("/nonexistent"))); };
        AppState state(m_fakes.make());
        QVERIFY(!state.tools());
        QVERIFY(logSince(log).contains(QLatin1String("[ERROR] Bundled FFmpeg not found: ")));
        // With no tools to check, the call must still finish and do its cleaning up, and log no
        // version line.
        QVERIFY(waitFor(state.checkTools()));
        const QString text = logSince(log);
        QVERIFY2(text.contains(QLatin1String("[INFO] Removed 1 leftover temporary folders")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("Using")));
        QVERIFY(!QDir(stale.url.toLocalFile()).exists());
        QVERIFY(QDir(live.url.toLocalFile()).exists());
        live.remove();
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AppStateTest)
#include "AppStateTest.moc"

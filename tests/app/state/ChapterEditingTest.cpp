/*
 * Checks how edits to the chapter list travel from the editing object through the book to the list
 * model and the signals. Each test builds an application state over fake services, fills it with
 * small made-up chapters, performs an edit and compares the resulting order, the selection and the
 * number of notifications. Titles are single letters in the ordering tests, so an order reads as
 * one word such as "BACD". The last tests answer the fake file and folder prompts by hand and wait
 * for the note that the import leaves.
 */
#include "EditingFakes.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// Builds a chapter whose analysis is already done, with a duration of 60, so no audio file has to
// exist under the path. The default id is evaluated at each call, which gives two chapters made
// from the same file different ids.
Chapter chapter(const QString &fileName, const QString &title, const QUuid &id = QUuid::createUuid())
{
    Chapter made;
    made.id = id;
    made.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/") + fileName);
    made.title = title;
    AudioFileInfo info;
    info.duration = 60;
    made.analysis = {Chapter::Analysis::Ready{info}};
    return made;
}

// Chapters titled A, B, C… in that order.
QList<Chapter> lettered(int count)
{
    QList<Chapter> chapters;
    for (int i = 0; i < count; ++i) {
        // Adding to a character yields an int, hence the cast back: i = 2 gives C. Counts above 26
        // would run past Z.
        const QString letter(QChar(char16_t(u'A' + i)));
        chapters.append(chapter(letter + QStringLiteral(".mp3"), letter));
    }
    return chapters;
}

// Joins the titles without a separator, so this is only unambiguous while each title is one
// letter.
QString order(const AppState &state)
{
    return titles(state).join(QString());
}

} // namespace

class ChapterEditingTest : public QObject
{
    Q_OBJECT

    EditingFakes::Environment m_fakes;

    // A state whose book holds `chapters`, watched by a model tester.
    std::unique_ptr<AppState> stateWith(const QList<Chapter> &chapters)
    {
        auto state = std::make_unique<AppState>(m_fakes.make());
        state->setBook(Audiobook{BookMetadata(), chapters, std::nullopt});
        // From here on the tester checks the model at every change and reports a broken rule as a
        // test failure. The state is its parent and deletes it.
        new QAbstractItemModelTester(state->chapters(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     state.get());
        return state;
    }

    // Turns row numbers into ids while the order is still known; the ids go on naming the same
    // chapters after a move. Each row must exist in the book.
    QSet<QUuid> idsAt(const AppState &state, const QList<int> &rows)
    {
        QSet<QUuid> ids;
        for (const int row : rows)
            ids.insert(state.book().chapters.at(row).id);
        return ids;
    }

private Q_SLOTS:
    // The import tests compare translated notes word for word, so the language is pinned to
    // English.
    void initTestCase() { QVERIFY(AppTranslations::install(QLocale(QLocale::English))); }
    // Fresh fakes keep recorded requests, pending answers and a switched-on failure from reaching
    // the next test.
    void init() { m_fakes = EditingFakes::Environment(); }

    // The destination is a gap counted before anything is taken out. Moving row 0 to 2 puts A in
    // front of C and gives BACD, while moving row 1 to 2 puts B in front of C, where it already
    // is. Rows 0 and 2 moved to 4 keep their own order at the end: BDAC.
    void moveChapters_data()
    {
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first down") << QList<int>{0} << 2 << "BACD";
        QTest::newRow("last to the top") << QList<int>{3} << 0 << "DABC";
        QTest::newRow("two to the end") << QList<int>{0, 2} << 4 << "BDAC";
        QTest::newRow("onto itself") << QList<int>{1} << 1 << "ABCD";
        QTest::newRow("in front of its follower") << QList<int>{1} << 2 << "ABCD";
        QTest::newRow("block to the top") << QList<int>{1, 2} << 0 << "BCAD";
    }

    void moveChapters()
    {
        QFETCH(QList<int>, offsets);
        QFETCH(int, destination);
        QFETCH(QString, expected);
        const auto state = stateWith(lettered(4));
        QSignalSpy resets(state->chapters(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(state->chapters(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy book(state.get(), &AppState::bookChanged);
        state->chapterEditing()->moveChapters(offsets, destination);
        QCOMPARE(order(*state), expected);
        // One notification is expected in every case, even in the two where the order stays ABCD;
        // moving the selection differs in this.
        QCOMPARE(book.count(), 1);
        // The model has to announce the new order without a reset or a removal of rows.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QStringList rows;
        // Reads the titles back through the model, which must agree with the book.
        for (int row = 0; row < state->chapters()->rowCount(); ++row)
            rows.append(state->chapters()->index(row).data(ChapterListModel::TitleRole).toString());
        QCOMPARE(rows.join(QString()), expected);
    }

    // Selected chapters step one place and pass an unselected neighbour. With B and C selected,
    // moving down lets D through: ADBC. With A and C selected, moving up leaves A at the top while
    // C passes B: ACBD. The two flags describe the order before the move, and are both false when
    // everything or nothing is selected.
    void moveSelection_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("canUp");
        QTest::addColumn<bool>("canDown");
        QTest::newRow("second and third up") << QList<int>{1, 2} << true << "BCAD" << true << true;
        QTest::newRow("second and third down") << QList<int>{1, 2} << false << "ADBC" << true << true;
        QTest::newRow("first and third up") << QList<int>{0, 2} << true << "ACBD" << true << true;
        QTest::newRow("all up") << QList<int>{0, 1, 2, 3} << true << "ABCD" << false << false;
        QTest::newRow("all down") << QList<int>{0, 1, 2, 3} << false << "ABCD" << false << false;
        QTest::newRow("none") << QList<int>{} << true << "ABCD" << false << false;
    }

    void moveSelection()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, up);
        QFETCH(QString, expected);
        QFETCH(bool, canUp);
        QFETCH(bool, canDown);
        const auto state = stateWith(lettered(4));
        const QSet<QUuid> selection = idsAt(*state, selected);
        state->chapterEditing()->setSelection(selection);
        QCOMPARE(state->chapterEditing()->canMoveSelectionUp(), canUp);
        QCOMPARE(state->chapterEditing()->canMoveSelectionDown(), canDown);
        QSignalSpy book(state.get(), &AppState::bookChanged);
        up ? state->chapterEditing()->moveSelectionUp() : state->chapterEditing()->moveSelectionDown();
        QCOMPARE(order(*state), expected);
        // A move that leaves the order alone must not report a changed book.
        QCOMPARE(book.count(), expected == "ABCD" ? 0 : 1);
        // The selection is a set of ids, so it stays the same while its rows change.
        QCOMPARE(state->chapterEditing()->selection(), selection);
    }

    void moveSelectionFlagsFollowTheOrder()
    {
        const auto state = stateWith(lettered(3));
        state->chapterEditing()->setSelection(idsAt(*state, {1}));
        // B starts in the middle of ABC and can go up; at the top of BAC it no longer can. That is
        // one change of the flag, though the selection itself was never touched.
        QSignalSpy canUp(state->chapterEditing(), &ChapterEditing::canMoveSelectionUpChanged);
        state->chapterEditing()->moveSelectionUp();
        QCOMPARE(order(*state), QStringLiteral("BAC"));
        QVERIFY(!state->chapterEditing()->canMoveSelectionUp());
        QVERIFY(state->chapterEditing()->canMoveSelectionDown());
        QCOMPARE(canUp.count(), 1);
        // With no chapters, both moves must return without effect and both flags stay false.
        const auto empty = stateWith({});
        ChapterEditing &none = *empty->chapterEditing();
        none.moveSelectionUp();
        none.moveSelectionDown();
        QVERIFY(!none.canMoveSelectionUp() && !none.canMoveSelectionDown());
    }

    // A title is trimmed at both ends, and one with nothing left falls back to a name taken from
    // the file: "01 - Intro.mp3" gives "Intro", without number and extension. No-break and em
    // spaces count as blank too.
    void rename_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("new title, trimmed") << " \tPrologue\n" << "Prologue";
        QTest::newRow("spaces only") << "   " << "Intro";
        QTest::newRow("empty") << "" << "Intro";
        QTest::newRow("line breaks and no-break spaces") << "\n\u00a0\u2003\n" << "Intro";
        QTest::newRow("the same title") << "Opening words" << "Opening words";
    }

    void rename()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // The current title differs from the file's name, so a fallback to "Intro" cannot be
        // mistaken for an unchanged title. The second chapter must keep its own.
        const auto state = stateWith({chapter("01 - Intro.mp3", "Opening words"), chapter("02.mp3", "Two")});
        const QUuid id = state->book().chapters.first().id;
        QSignalSpy book(state.get(), &AppState::bookChanged);
        QSignalSpy chapters(state.get(), &AppState::chaptersChanged);
        state->chapterEditing()->renameChapter(id, title);
        QCOMPARE(titles(*state), (QStringList{expected, "Two"}));
        // A rename notifies even when the title stays the same.
        QCOMPARE(book.count(), 1);
        QCOMPARE(chapters.count(), 1);
    }

    // Removing every chapter changes the book, the selection and whether the book can be bound,
    // each on an object of its own: whichever signal comes first, all of it is done by then.
    void everySignalOfARemovalSeesItDone()
    {
        const auto state = stateWith(lettered(3));
        state->details()->setValue(BookDetails::Key::title, QStringLiteral("Dune"));
        ChapterEditing &editing = *state->chapterEditing();
        editing.setSelection(idsAt(*state, {0, 1, 2}));
        // Makes sure the book can be bound beforehand; otherwise removing the chapters would
        // change nothing there and its signal would not be due.
        QVERIFY(state->buildSession()->canBind());

        QStringList seen;
        // Makes a slot that inspects all four results at the moment its signal fires. The name is
        // captured by copy because the slot outlives the argument it was passed in.
        const auto look = [&](const QString &signal) {
            return [&, signal] {
                const bool done = state->book().chapters.isEmpty() && state->chapters()->rowCount() == 0
                                  && editing.selection().isEmpty() && !state->buildSession()->canBind();
                seen.append(done ? signal : signal + QStringLiteral(" too early"));
            };
        };
        connect(state.get(), &AppState::chaptersChanged, this, look(QStringLiteral("chapters")));
        connect(&editing, &ChapterEditing::selectionChanged, this, look(QStringLiteral("selection")));
        connect(state->buildSession(), &BuildSession::canBindChanged, this, look(QStringLiteral("can bind")));
        editing.removeSelectedChapters();
        // Sorting leaves the order of the signals open, while the comparison still demands each
        // exactly once and none marked as too early.
        seen.sort();
        QCOMPARE(seen, (QStringList{"can bind", "chapters", "selection"}));
    }

    void staleIdsChangeNothing()
    {
        const auto state = stateWith(lettered(3));
        const Audiobook before = state->book();
        QSignalSpy book(state.get(), &AppState::bookChanged);
        // An id that no chapter has must not even notify, unlike a rename to the same title.
        state->chapterEditing()->renameChapter(QUuid::createUuid(), QStringLiteral("Gone"));
        QCOMPARE(book.count(), 0);

        const QUuid gone = QUuid::createUuid();
        const QUuid editing = state->book().chapters.at(2).id;
        state->chapterEditing()->setEditingChapterID(editing);
        // Mixes an unknown id with that of B: only B is removed, and the unknown id leaves the
        // selection along with it, in a single change.
        state->chapterEditing()->setSelection({gone, state->book().chapters.at(1).id});
        QSignalSpy selection(state->chapterEditing(), &ChapterEditing::selectionChanged);
        state->chapterEditing()->removeSelectedChapters();
        QCOMPARE(order(*state), QStringLiteral("AC"));
        QVERIFY(state->chapterEditing()->selection().isEmpty());
        QCOMPARE(selection.count(), 1);
        // C is still in the book, so editing it goes on through the removal of another chapter.
        QCOMPARE(state->chapterEditing()->editingChapterID(), editing);
        QCOMPARE(state->book().chapters.first(), before.chapters.first());
        QCOMPARE(state->book().chapters.last(), before.chapters.last());
    }

    void showInFolderListsEveryChapterInBookOrder()
    {
        Chapter first = chapter("book.m4b", "Part 1");
        Chapter second = chapter("book.m4b", "Part 2");
        second.segment = Chapter::Segment{60, 120};
        const Chapter other = chapter("other.mp3", "Other");
        const auto state = stateWith({first, other, second});
        QSignalSpy failed(state->chapterEditing(), &ChapterEditing::showInFolderFailed);
        // Asked for in reverse, yet the files must come out in book order. Both chapters lie in
        // the same file, which is listed once for each of them, and the unrequested one between
        // them is left out.
        state->chapterEditing()->showInFinder({second.id, first.id});
        // An empty request still reaches the revealer, as an empty list, and does not count as a
        // failure.
        state->chapterEditing()->showInFinder({});
        QCOMPARE(m_fakes.revealer->requests,
                 (QList<QList<QUrl>>{{first.sourceURL, second.sourceURL}, QList<QUrl>{}}));
        QCOMPARE(failed.count(), 0);

        // Nothing on the desktop could show them: the state says which files.
        m_fakes.revealer->fails = true;
        state->chapterEditing()->showInFinder({other.id});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().value<QList<QUrl>>(), QList<QUrl>{other.sourceURL});
    }

    void addFilesPanelFeedsTheImport()
    {
        const auto state = stateWith({});
        state->presentAddFilesPanel();
        QVERIFY(m_fakes.prompts->audioFilesAnswer);
        // Takes the stored answer out and leaves an empty one behind, then calls it with no files,
        // as when the panel is dismissed. No note may appear.
        std::exchange(m_fakes.prompts->audioFilesAnswer, {})({});
        QCOMPARE(state->importNote(), QString());

        state->presentAddFilesPanel();
        QSignalSpy note(state.get(), &AppState::importNoteChanged);
        std::exchange(m_fakes.prompts->audioFilesAnswer, {})({QUrl::fromLocalFile("/no/such/folder")});
        // The wait only notices a signal that arrives while it runs the event loop, so the note
        // has to come after the answer has returned. The limit is 30 seconds.
        QVERIFY(note.wait(30000));
        QCOMPARE(state->importNote(), QStringLiteral("No audio files found"));
    }

    // Each folder holds one text file. The expected note counts 2, which needs both folders in the
    // same import; one import per folder would count 1 each.
    void addFolderChooserFeedsEveryChosenFolderToOneImport()
    {
        QTemporaryDir directory;
        QVERIFY(QDir(directory.path()).mkdir("one") && QDir(directory.path()).mkdir("two"));
        QVERIFY(TestSupport::writeFileContents(directory.filePath("one/notes.txt"), "text\n"));
        QVERIFY(TestSupport::writeFileContents(directory.filePath("two/notes.txt"), "text\n"));
        const auto state = stateWith({});
        state->presentAddFolderPanel();
        QVERIFY(m_fakes.prompts->audioFoldersAnswer);
        std::exchange(m_fakes.prompts->audioFoldersAnswer, {})({});
        QCOMPARE(state->importNote(), QString());

        state->presentAddFolderPanel();
        // The earlier answer was taken out, so this proves that the second request stored a new
        // one.
        QVERIFY(m_fakes.prompts->audioFoldersAnswer);
        QSignalSpy note(state.get(), &AppState::importNoteChanged);
        std::exchange(m_fakes.prompts->audioFoldersAnswer, {})(
            {QUrl::fromLocalFile(directory.filePath("one")), QUrl::fromLocalFile(directory.filePath("two"))});
        QVERIFY(note.wait(30000));
        QCOMPARE(state->importNote(), QStringLiteral("Skipped 2 non-audio files"));
    }
};

// Unlike a core-only test main, this one sets up a GUI-capable application when the Qt GUI or
// widgets module is in use.
QTEST_MAIN(ChapterEditingTest)
#include "ChapterEditingTest.moc"

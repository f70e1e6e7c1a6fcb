/*
 * Drives a chapter list controller and its row model over a real app state with faked
 * surroundings, and compares the texts and ids they give with expected ones. Edits go in through
 * the state's chapter editing or the controller's clicks and menu, and results are read back from
 * the rows, the summary and the book. A start depends on the lengths of the chapters before it, so
 * one edit can change rows it did not touch; a mirror that listens to model signals checks that
 * those changes are announced. State and controller are made anew for each test, over fakes that
 * last for the whole run.
 */
#include "EditingFakes.h"
#include "QmlWarnings.h"
#include "text/AppTranslations.h"
#include "ChapterListController.h"
#include "state/ChapterListModel.h"
#include "ChapterRowModel.h"
#include "ScratchPreferences.h"
#include "model/DurationFormatter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Without a length the chapter keeps its default analysis, which the rows show as "Pending". With
// one it is ready, and its start and length texts can be worked out.
Chapter chapter(const QString &title, std::optional<double> seconds)
{
    Chapter chapter;
    chapter.id = QUuid::createUuid();
    chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.m4a").arg(title));
    chapter.title = title;
    if (seconds)
        chapter.analysis.value = Chapter::Analysis::Ready{
            AudioFileInfo(chapter.sourceURL, *seconds, AudioFormat::of(AudioFormat::Kind::aac), QStringLiteral("aac"),
                          QStringLiteral("LC"), 44100, 2, 128000, {}, false, {})};
    return chapter;
}

// Reads afresh from the model, so it shows what is true now even if no signal was sent. Values
// become text, which is why boolean roles are compared with "true" and "false".
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}

// The start texts as a list view holds them: each row keeps what it read until the model reports a
// change of that row, and moved rows carry their texts along.
class StartTextMirror : public QObject
{
public:
    explicit StartTextMirror(const QAbstractItemModel &model) : m_model(model)
    {
        m_texts = column(model, ChapterRowModel::StartTextRole);
        // Rows are inserted from the lowest up, so each index is already within the list or just
        // at its end.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_texts.insert(row, read(row));
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { m_texts.remove(first, last - first + 1); });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                    // The model gives the destination as a row counted before the move. Once the
                    // moved texts are taken out, a destination below them has shifted up by their
                    // number: row 0 moved to 9 goes back in at 9 - 1 = 8, while row 8 moved to 2
                    // goes in at 2.
                    const QStringList moved = m_texts.mid(first, last - first + 1);
                    m_texts.remove(first, moved.size());
                    const int at = destination > first ? destination - int(moved.size()) : destination;
                    for (int offset = 0; offset < moved.size(); ++offset)
                        m_texts.insert(at + offset, moved.at(offset));
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    // An empty role list means that any role may have changed, so it counts as a
                    // change of the start text too.
                    if (!roles.isEmpty() && !roles.contains(ChapterRowModel::StartTextRole))
                        return;
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                        m_texts[row] = read(row);
                });
        // After a reset no earlier row can be relied on, so the whole column is read again.
        connect(&model, &QAbstractItemModel::modelReset, this,
                [this] { m_texts = column(m_model, ChapterRowModel::StartTextRole); });
    }

    const QStringList &texts() const { return m_texts; }

private:
    QString read(int row) const { return m_model.data(m_model.index(row, 0), ChapterRowModel::StartTextRole).toString(); }

    // Held by reference: the model must outlive the mirror.
    const QAbstractItemModel &m_model;
    QStringList m_texts;
};

enum class Edit { drag, up, down, remove };

} // namespace

Q_DECLARE_METATYPE(Edit)

class ChapterListControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts below are English, so neither number formats nor translations may
        // depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
    }

    void init()
    {
        m_state = std::make_unique<AppState>(m_fakes.make());
        m_controller = std::make_unique<ChapterListController>();
        m_controller->setState(m_state.get());
    }

    void cleanup()
    {
        // The controller was given a plain pointer to the state, so it goes first.
        m_controller.reset();
        m_state.reset();
    }

    void rowsFollowEveryEditWithTheirStarts()
    {
        ChapterRowModel &rows = *m_controller->rows();
        // Checks the model's own consistency around its change signals and reports a breach as a
        // test failure.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Chapter a = chapter("A", 60), b = chapter("B", std::nullopt), c = chapter("C", 30), d = chapter("D", 90);
        setChapters({a, b, c});
        // A lasts 60 s, so B starts at 0:01:00. B's length is unknown, so C's start is unknown too
        // and shows as a dash.
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:00", "–"}));
        QCOMPARE(column(rows, ChapterListModel::StatusRole), (QStringList{"Ready", "Pending", "Ready"}));
        QCOMPARE(column(rows, ChapterRowModel::LengthTextRole), (QStringList{"1:00", "", "0:30"}));

        // The pending chapter moved to the end: every start is known again, and the model says so.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // The destination counts places in the old order, so 3 is behind the last of three rows.
        // The order becomes A, C, B with starts at 0, 60 and 60 + 30 = 90 s; B is still pending,
        // but nothing comes after it.
        m_state->chapterEditing()->moveChapters({1}, 3);
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:00", "0:01:30"}));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(column(rows, ChapterRowModel::StartLabelRole).last(), QStringLiteral("Starts at 0:01:30"));

        // Replaces the whole list: D lasts 90 s and A 60 s, so C starts at 150 s.
        setChapters({d, a, c});
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:30", "0:02:30"}));
        m_state->chapterEditing()->setSelection({a.id});
        // With A gone, C moves forward from 150 s to 90 s.
        m_state->chapterEditing()->removeSelectedChapters();
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:30"}));
    }

    void everyRowShowsItsStartAfterEachEdit_data()
    {
        QTest::addColumn<Edit>("edit");
        // The titles dragged or selected; a drag goes in front of `destination`.
        QTest::addColumn<QStringList>("chosen");
        // Used by drags alone; the other edits carry a 0 that is not read.
        QTest::addColumn<int>("destination");
        QTest::addColumn<QStringList>("order");

        const QStringList all{"A", "B", "C", "D", "E", "F", "G", "H", "Epilogue"};
        QTest::newRow("last dragged to the third place")
            << Edit::drag << QStringList{"Epilogue"} << 2 << QStringList{"A", "B", "Epilogue", "C", "D", "E", "F", "G", "H"};
        QTest::newRow("first dragged to the end")
            << Edit::drag << QStringList{"A"} << 9 << QStringList{"B", "C", "D", "E", "F", "G", "H", "Epilogue", "A"};
        // Place 8 in the old order is in front of Epilogue. B and F land there side by side and
        // keep their order.
        QTest::newRow("two apart dragged together")
            << Edit::drag << QStringList{"B", "F"} << 8 << QStringList{"A", "C", "D", "E", "G", "H", "B", "F", "Epilogue"};
        QTest::newRow("one moved up") << Edit::up << QStringList{"E"} << 0
                                      << QStringList{"A", "B", "C", "E", "D", "F", "G", "H", "Epilogue"};
        QTest::newRow("a block moved down") << Edit::down << QStringList{"B", "C"} << 0
                                            << QStringList{"A", "D", "B", "C", "E", "F", "G", "H", "Epilogue"};
        QTest::newRow("the first removed") << Edit::remove << QStringList{"A"} << 0 << all.mid(1);
        QTest::newRow("two in the middle removed")
            << Edit::remove << QStringList{"C", "F"} << 0 << QStringList{"A", "B", "D", "E", "G", "H", "Epilogue"};
        QTest::newRow("the last removed") << Edit::remove << QStringList{"Epilogue"} << 0 << all.mid(0, 8);
    }

    void everyRowShowsItsStartAfterEachEdit()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, chosen);
        QFETCH(int, destination);
        QFETCH(QStringList, order);

        // Lengths of 10 s, 20 s, 40 s and so on: every sum of a set of them is its own.
        QList<Chapter> chapters;
        QHash<QString, QUuid> ids;
        QHash<QString, double> lengths;
        for (const QString title : {"A", "B", "C", "D", "E", "F", "G", "H", "Epilogue"}) {
            // Doubles with each chapter: A gets 10 s, B 20 s, and Epilogue, the ninth, 10 × 256 =
            // 2560 s.
            const double length = 10 << chapters.size();
            chapters << chapter(title, length);
            ids.insert(title, chapters.last().id);
            lengths.insert(title, length);
        }
        setChapters(chapters);
        ChapterRowModel &rows = *m_controller->rows();
        // Made after the chapters are set and before the edit, so it can learn of the edit through
        // the model's signals alone.
        const StartTextMirror shown(rows);

        QSet<QUuid> selection;
        QList<int> offsets;
        for (const QString &title : chosen) {
            selection << ids.value(title);
            // The title's place in the order before the edit, which is what a drag takes. The
            // title must be in the list, or the offset would point past its end.
            offsets << int(std::find_if(chapters.cbegin(), chapters.cend(),
                                        [&](const Chapter &each) { return each.title == title; })
                           - chapters.cbegin());
        }
        switch (edit) {
        case Edit::drag:
            m_state->chapterEditing()->moveChapters(offsets, destination);
            break;
        case Edit::up:
            m_state->chapterEditing()->setSelection(selection);
            m_state->chapterEditing()->moveSelectionUp();
            break;
        case Edit::down:
            m_state->chapterEditing()->setSelection(selection);
            m_state->chapterEditing()->moveSelectionDown();
            break;
        case Edit::remove:
            m_state->chapterEditing()->setSelection(selection);
            m_state->chapterEditing()->removeSelectedChapters();
            break;
        }

        // The expected starts are summed from the expected order, without asking the model. For A,
        // B, Epilogue, C they begin 0, 10, 30 and 30 + 2560 = 2590 s.
        QStringList starts;
        double start = 0;
        for (const QString &title : order) {
            starts << DurationFormatter::timestamp(start);
            start += lengths.value(title);
        }
        QCOMPARE(column(rows, ChapterListModel::TitleRole), order);
        // The titles are read fresh, but the starts come from the mirror. A row whose start
        // changed without a signal still has its old text there and fails here, even if the model
        // would now answer correctly.
        QCOMPARE(shown.texts(), starts);
    }

    void editingMarksOneRow()
    {
        ChapterRowModel &rows = *m_controller->rows();
        const Chapter a = chapter("A", 60), b = chapter("B", 60);
        setChapters({a, b});
        // The spy starts after the chapters are set, so the single change counted below belongs to
        // the start of editing.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        m_controller->activate(1);
        QCOMPARE(column(rows, ChapterRowModel::EditingRole), (QStringList{"false", "true"}));
        QCOMPARE(changed.count(), 1);
        m_controller->endEditing();
        QCOMPARE(column(rows, ChapterRowModel::EditingRole), (QStringList{"false", "false"}));
    }

    void summaryFollowsTheBookAndTheEncodingPreferences()
    {
        ScratchPreferences preferences;
        m_controller->setPreferences(&preferences);
        // An empty book has no summary at all.
        QCOMPARE(m_controller->summary(), QString());

        setChapters({chapter("A", 3600), chapter("B", std::nullopt)});
        // The pending chapter counts as a chapter but adds nothing to the length, and no size is
        // given while it is being analyzed.
        QCOMPARE(m_controller->summary(), QString::fromUtf8("2 chapters · 1 hr · analyzing 1…"));

        setChapters({chapter("A", 3600)});
        const QString copied = m_controller->summary();
        // Just the beginning is compared here; the size is pinned down below, once policy and
        // bitrate are set.
        QVERIFY2(copied.startsWith(QString::fromUtf8("1 chapter · 1 hr · about ")), qPrintable(copied));

        // Re-encoding every file at 64 kbps gives 3600 s × 8000 bytes.
        QSignalSpy changed(m_controller.get(), &ChapterListController::summaryChanged);
        preferences.setValue(Preferences::Key::encodingPolicy, QStringLiteral("alwaysReencode"));
        preferences.setValue(Preferences::Key::bitrate, 64000);
        // Two preferences change, but the test asks for at least one signal and not for an exact
        // number.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_controller->summary(), QString::fromUtf8("1 chapter · 1 hr · about 28.8 MB"));
    }

    void footerAndMenuFollowTheSelection()
    {
        const Chapter a = chapter("A", 60), b = chapter("B", 60), c = chapter("C", 60);
        setChapters({a, b, c});
        m_controller->click(0, Qt::NoModifier);
        // A click with Control adds row 2 and leaves row 0 selected.
        m_controller->click(2, Qt::ControlModifier);
        QCOMPARE(m_state->chapterEditing()->selection(), (QSet<QUuid>{a.id, c.id}));

        m_controller->openMenu(2);
        // Row 2 belongs to the selection, so the menu takes both selected chapters, in list order.
        // Renaming is not offered for two.
        QCOMPARE(m_controller->menuIds(), (QList<QUuid>{a.id, c.id}));
        QVERIFY(!m_controller->menuShowsRename());
        m_controller->showMenuChapters();
        QCOMPARE(m_fakes.revealer->requests.last(), (QList<QUrl>{a.sourceURL, c.sourceURL}));

        // Remove from a menu opened on an unselected row takes that row alone.
        m_controller->openMenu(1);
        QVERIFY(m_controller->menuShowsRename());
        m_controller->removeMenuChapters();
        QCOMPARE(EditingFakes::titles(*m_state), (QStringList{"A", "C"}));
        // A and C were selected before the menu was opened; after the removal nothing is.
        QVERIFY(m_state->chapterEditing()->selection().isEmpty());

        m_controller->click(0, Qt::NoModifier);
        // B is gone, so row 1 is now C, and the Shift click extends the selection from A to it.
        m_controller->click(1, Qt::ShiftModifier);
        QCOMPARE(m_state->chapterEditing()->selection(), (QSet<QUuid>{a.id, c.id}));
    }

private:
    // Changes the chapters in a copy of the book and sets that, so the book's other contents stay
    // as they were.
    void setChapters(const QList<Chapter> &chapters)
    {
        Audiobook book = m_state->book();
        book.chapters = chapters;
        m_state->setBook(book);
    }

    EditingFakes::Environment m_fakes;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<ChapterListController> m_controller;
};

MARLOWEN_VIEW_TEST_MAIN(ChapterListControllerTest)
#include "ChapterListControllerTest.moc"

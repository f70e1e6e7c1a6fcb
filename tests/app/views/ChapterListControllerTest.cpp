/*
 * Drives the chapter list's controller against a real application state with a faked environment,
 * and checks what a view would read from it: row texts, summary, selection and menu. A test puts
 * chapters into the state or acts through state and controller, then reads the results back from
 * the controller and its row model. Each test gets a new state and controller, while the fakes are
 * shared by all tests. Expected texts rely on the locale, translation and default preferences set
 * up once at the start.
 */
#include "../EditingFakes.h"
#include "QmlWarnings.h"
#include "AppTranslations.h"
#include "ChapterListController.h"
#include "ChapterRowModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Without `seconds` the analysis keeps its initial value, which the rows report as “pending”. With
// a length the chapter counts as analyzed, as stereo AAC-LC at 44100 Hz.
Chapter chapter(const QString &title, std::optional<double> seconds)
{
    Chapter chapter;
    // Each call makes a new id, so tests hold on to their chapters and use those ids to select and
    // compare.
    chapter.id = QUuid::createUuid();
    chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.m4a").arg(title));
    chapter.title = title;
    if (seconds)
        chapter.analysis.value = Chapter::Analysis::Ready{
            AudioFileInfo(chapter.sourceURL, *seconds, AudioFormat::of(AudioFormat::Kind::aac), QStringLiteral("aac"),
                          QStringLiteral("LC"), 44100, 2, 128000, {}, false, {})};
    return chapter;
}

// Values are read as text, so a yes-or-no role comes back as “true” or “false”.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}

} // namespace

class ChapterListControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Numbers formatted with the default locale would otherwise follow the machine, and “28.8
        // MB” could show a decimal comma.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
        Preferences::registerDefaults();
    }

    void init()
    {
        m_state = std::make_unique<AppState>(m_fakes.make());
        m_controller = std::make_unique<ChapterListController>();
        m_controller->setState(m_state.get());
    }

    void cleanup()
    {
        // The controller was given a plain pointer to the state, so it has to go first.
        m_controller.reset();
        m_state.reset();
    }

    void rowsFollowEveryEditWithTheirStarts()
    {
        ChapterRowModel &rows = *m_controller->rows();
        // The tester watches the model through all edits below and reports a test failure when its
        // signals and its contents disagree.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Chapter a = chapter("A", 60), b = chapter("B", std::nullopt), c = chapter("C", 30), d = chapter("D", 90);
        setChapters({a, b, c});
        // A start is the sum of the lengths before it. B starts after A's 60 seconds, but C's
        // start cannot be known while B's length is missing, so it shows a dash.
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:00", "–"}));
        QCOMPARE(column(rows, ChapterRowModel::AnalysisRole), (QStringList{"ready", "pending", "ready"}));
        QCOMPARE(column(rows, ChapterRowModel::LengthTextRole), (QStringList{"1:00", "", "0:30"}));

        // The pending chapter moved to the end: every start is known again, and the model says so.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // The target 3 is the place after the last row, counted before the move. The order becomes
        // A, C, B with starts 0, 60 and 90 seconds; B's own missing length no longer matters, as
        // nothing follows it.
        m_state->moveChapters({1}, 3);
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:00", "0:01:30"}));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(column(rows, ChapterRowModel::StartLabelRole).last(), QStringLiteral("Starts at 0:01:30"));

        // One step adds D, drops B and keeps A and C. The lengths 90, 60 and 30 give starts at 0,
        // 90 and 150 seconds; once A is removed, C moves up to 90.
        setChapters({d, a, c});
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:30", "0:02:30"}));
        m_state->setSelection({a.id});
        m_state->removeSelectedChapters();
        QCOMPARE(column(rows, ChapterRowModel::StartTextRole), (QStringList{"0:00:00", "0:01:30"}));
    }

    void editingMarksOneRow()
    {
        ChapterRowModel &rows = *m_controller->rows();
        const Chapter a = chapter("A", 60), b = chapter("B", 60);
        setChapters({a, b});
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        m_controller->activate(1);
        QCOMPARE(column(rows, ChapterRowModel::EditingRole), (QStringList{"false", "true"}));
        // A single signal is expected for the mark, so the model must not announce each row.
        QCOMPARE(changed.count(), 1);
        m_controller->endEditing();
        QCOMPARE(column(rows, ChapterRowModel::EditingRole), (QStringList{"false", "false"}));
    }

    void summaryFollowsTheBookAndTheEncodingPreferences()
    {
        QTemporaryDir folder;
        // The preferences live in a temporary folder, so the settings of whoever runs the test
        // play no part.
        Preferences preferences(folder.filePath(QStringLiteral("Marlowen.conf")));
        m_controller->setPreferences(&preferences);
        QCOMPARE(m_controller->summary(), QString());

        setChapters({chapter("A", 3600), chapter("B", std::nullopt)});
        // B adds nothing to the total until its length is known. While a chapter is pending, the
        // summary shows how many are being analyzed in place of a size.
        QCOMPARE(m_controller->summary(), QString::fromUtf8("2 chapters · 1 hr · analyzing 1…"));

        setChapters({chapter("A", 3600)});
        const QString copied = m_controller->summary();
        QVERIFY2(copied.startsWith(QString::fromUtf8("1 chapter · 1 hr · about ")), qPrintable(copied));

        // Re-encoding every file at 64 kbps gives 3600 s × 8000 bytes.
        QSignalSpy changed(m_controller.get(), &ChapterListController::summaryChanged);
        preferences.setEncodingPolicyText(QStringLiteral("alwaysReencode"));
        preferences.setBitrate(64000);
        QVERIFY(changed.count() >= 1);
        // 64000 bits are 8000 bytes a second, so an hour takes 28,800,000 bytes. The size is given
        // in units of a million bytes, hence 28.8 MB.
        QCOMPARE(m_controller->summary(), QString::fromUtf8("1 chapter · 1 hr · about 28.8 MB"));
    }

    void footerAndMenuFollowTheSelection()
    {
        const Chapter a = chapter("A", 60), b = chapter("B", 60), c = chapter("C", 60);
        setChapters({a, b, c});
        QSignalSpy canRemove(m_controller.get(), &ChapterListController::canRemoveChanged);
        QVERIFY(!m_controller->canRemove());
        m_controller->click(0, Qt::NoModifier);
        m_controller->click(2, Qt::ControlModifier);
        QVERIFY(m_controller->canRemove());
        QVERIFY(canRemove.count() >= 1);
        QCOMPARE(m_state->selection(), (QSet<QUuid>{a.id, c.id}));

        m_controller->openMenu(2);
        // Opened on a selected row, the menu acts on the whole selection, here in list order. With
        // two chapters there is no single one to rename.
        QCOMPARE(m_controller->menuIds(), (QList<QUuid>{a.id, c.id}));
        QVERIFY(!m_controller->menuShowsRename());
        m_controller->showMenuChapters();
        // The fakes outlive each test and may hold earlier requests, so only the last one is
        // looked at.
        QCOMPARE(m_fakes.revealer->requests.last(), (QList<QUrl>{a.sourceURL, c.sourceURL}));

        // Remove from a menu opened on an unselected row takes that row alone.
        m_controller->openMenu(1);
        QVERIFY(m_controller->menuShowsRename());
        m_controller->removeMenuChapters();
        QCOMPARE(EditingFakes::titles(*m_state), (QStringList{"A", "C"}));
        // A and C were selected before the menu opened on B. After B is removed, nothing may be
        // left selected.
        QVERIFY(!m_controller->canRemove());

        m_controller->click(0, Qt::NoModifier);
        // With B gone, row 1 is C, so the range from row 0 covers both remaining chapters.
        m_controller->click(1, Qt::ShiftModifier);
        QCOMPARE(m_state->selection(), (QSet<QUuid>{a.id, c.id}));
    }

private:
    void setChapters(const QList<Chapter> &chapters)
    {
        // The current book is copied and only its chapters are replaced, so its other fields stay
        // as they were.
        Audiobook book = m_state->book();
        book.chapters = chapters;
        AppStateTestAccess(*m_state).setBook(book);
    }

    // Declared first and so destroyed last, after the state that was built from it.
    EditingFakes::Environment m_fakes;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<ChapterListController> m_controller;
};

MARLOWEN_VIEW_TEST_MAIN(ChapterListControllerTest)
#include "ChapterListControllerTest.moc"

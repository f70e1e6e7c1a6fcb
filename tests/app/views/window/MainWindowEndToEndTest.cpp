// The main window end to end over the real engine: a folder of generated MP3 files is added, bound
// and built through the window's own cards, and the finished book plays; then New Book, the folder
// added again through the desktop's chooser, and the window resized, with the list in shape after
// each step. Run under a real display
// (xvfb-run with QT_QPA_PLATFORM=xcb) with MARLOWEN_SCREENSHOT_DIR set, it also saves pictures of
// the window, the review card, the progress card and the result card there.

#include "GLibLeakSuppression.h"
#include "QmlWarnings.h"
#include "AppFakes.h"
#include "state/AppState.h"
#include "text/AppTranslations.h"
#include "entry/DesktopEnvironment.h"
#include "ScratchPreferences.h"
#include "WindowPlacement.h"
#include "TestSupport.h"
#include "support/SupportStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MarlowenPlugin)

class MainWindowEndToEndTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(AppTranslations::install(QLocale(QLocale::English, QLocale::UnitedStates)));
        QCOMPARE(QCoreApplication::translate("ChapterListSummary", "%n chapter(s)", nullptr, 3), "3 chapters");
        QVERIFY(m_sources.isValid());
        QVERIFY(m_output.isValid());
        // Long enough that the progress card is seen between the first progress and the end, and of
        // lengths that differ, so a moved chapter changes the start times of the others.
        const QDir folder(m_sources.path());
        QVERIFY(folder.mkpath(QStringLiteral("The Long Road")));
        for (int part = 1; part <= 3; ++part) {
            QString error;
            const QString path = folder.filePath(QStringLiteral("The Long Road/%1 Part %1.mp3").arg(part));
            QVERIFY2(TestSupport::makeSine(path, 120 + 60 * part,
                                           {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"),
                                            QStringLiteral("96k"), QStringLiteral("-metadata"),
                                            QStringLiteral("artist=Ada Writer"), QStringLiteral("-metadata"),
                                            QStringLiteral("album=The Long Road")},
                                           &error),
                     qPrintable(error));
        }
    }

    void bindsAFolderThroughTheWindow()
    {
        const auto preferences = std::make_shared<ScratchPreferences>();
        const QString books = QDir(m_output.path()).filePath(QStringLiteral("Books"));
        QVERIFY(QDir().mkpath(books));
        QVERIFY(preferences->setDestinationFolder(QUrl::fromLocalFile(books)));
        QVERIFY(preferences->setValue(Preferences::Key::libraryTarget, QStringLiteral("none")));

        // The desktop's own environment, with the tools of the tests' helpers folder.
        AppEnvironment environment = DesktopEnvironment::make(preferences);
        environment.locateTools = [] { return std::make_shared<const FFmpegTools>(TestSupport::tools()); };
        AppState state(environment);
        SupportStore support(SupportStore::Channel::stripe, *preferences);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("state"), QVariant::fromValue(&state)},
                                     {QStringLiteral("preferences"), QVariant::fromValue(preferences.get())},
                                     {QStringLiteral("support"), QVariant::fromValue(&support)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Marlowen/MainWindow.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The card's keys reach the active window only.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The window lies within the screen's free area; its smallest is 860 × 630, or that free area
        // on a screen with less room.
        const std::optional<QSize> available = WindowPlacement::availableSize(window);
        QVERIFY(available);
        const QSize usual(860, 630);
        const QSize smallest = available->width() >= usual.width() && available->height() >= usual.height()
                                   ? usual
                                   : usual.boundedTo(*available);
        QCOMPARE(window->minimumSize(), smallest);
        QVERIFY2(window->width() <= available->width() && window->height() <= available->height(),
                 qPrintable(QStringLiteral("%1 × %2").arg(window->width()).arg(window->height())));
        auto *sheet = window->findChild<QQuickItem *>(QStringLiteral("buildSheet"));
        QVERIFY(sheet);

        QVERIFY(AppFakes::waitFor(state.addFiles({QUrl::fromLocalFile(QDir(m_sources.path()).filePath(QStringLiteral("The Long Road")))})));
        QCOMPARE(state.book().chapters.size(), 3);
        QCOMPARE(state.book().metadata.title, QStringLiteral("The Long Road"));
        QCOMPARE(state.book().metadata.author, QStringLiteral("Ada Writer"));
        screenshot(window, QStringLiteral("main-window.png"));

        QVERIFY(AppFakes::waitFor(state.buildSession()->bind()));
        QVERIFY(state.buildSession()->buildPhase().is(BuildPhase::Kind::reviewing));
        QTRY_COMPARE(sheet->scale(), 1.0);
        auto *headline = window->findChild<QQuickItem *>(QStringLiteral("headline"));
        QVERIFY(headline);
        QCOMPARE(headline->property("text").toString(), QStringLiteral("Ready to Bind"));
        screenshot(window, QStringLiteral("review-card.png"));

        // Return is the review card's "Create Audiobook".
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(state.buildSession()->buildPhase().is(BuildPhase::Kind::building));
        QTRY_VERIFY_WITH_TIMEOUT(fraction(state) > 0.2 || !state.buildSession()->buildPhase().is(BuildPhase::Kind::building), 120000);
        if (state.buildSession()->buildPhase().is(BuildPhase::Kind::building))
            screenshot(window, QStringLiteral("progress-card.png"));

        QTRY_VERIFY_WITH_TIMEOUT(!state.buildSession()->buildPhase().is(BuildPhase::Kind::building), 300000);
        const auto *finished = std::get_if<BuildPhase::Finished>(&state.buildSession()->buildPhase().value);
        QVERIFY2(finished, qPrintable(failureText(state)));
        auto *resultTitle = window->findChild<QQuickItem *>(QStringLiteral("resultTitle"));
        QVERIFY(resultTitle);
        QCOMPARE(resultTitle->property("text").toString(), QStringLiteral("Audiobook created"));
        QTRY_COMPARE(sheet->width(), 560.0);
        screenshot(window, QStringLiteral("result-card.png"));

        const QString book = QDir(books).filePath(QStringLiteral("Ada Writer - The Long Road.m4b"));
        QCOMPARE(finished->result.outputURL, QUrl::fromLocalFile(book));
        QVERIFY(QFileInfo(book).isFile());
        QString error;
        QVERIFY2(TestSupport::playsToTheEnd(book, &error), qPrintable(error));

        // Done (Return) closes the sheet.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(state.buildSession()->buildPhase().is(BuildPhase::Kind::idle));

        // Bound: the large new-book button stands at its natural size beside Bind, 10 apart.
        auto *newBook = window->findChild<QQuickItem *>(QStringLiteral("largeNewBookButton"));
        auto *bind = window->findChild<QQuickItem *>(QStringLiteral("bindButton"));
        QVERIFY(newBook && bind);
        QTRY_VERIFY(newBook->isVisible());
        QVERIFY(newBook->implicitWidth() > 60);
        QTRY_COMPARE(newBook->width(), newBook->implicitWidth());
        // The layout places its items on whole pixels.
        const double gap = bind->x() - (newBook->x() + newBook->width());
        QVERIFY2(qAbs(gap - 10) < 1, qPrintable(QString::number(gap)));
        QTRY_VERIFY(!sheet->isVisible());
        screenshot(window, QStringLiteral("bound-window.png"));

        // The last chapter moved to the top: every row shows where its chapter now starts.
        state.chapterEditing()->moveChapters({2}, 0);
        const QList<QPair<QString, QString>> expected = {{QStringLiteral("Part 3"), QStringLiteral("0:00:00")},
                                                         {QStringLiteral("Part 1"), QStringLiteral("0:05:00")},
                                                         {QStringLiteral("Part 2"), QStringLiteral("0:08:00")}};
        QTRY_COMPARE(shownRows(window), expected);
        screenshot(window, QStringLiteral("reordered-list.png"));

        // New Book asks, as the moved chapters were not bound; the list is empty and keeps its shape.
        QVERIFY(newBook->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(newBook));
        QMessageBox *question = shown<QMessageBox>();
        QVERIFY(question);
        QAbstractButton *confirm = nullptr;
        for (QAbstractButton *button : question->buttons()) {
            if (question->buttonRole(button) == QMessageBox::AcceptRole)
                confirm = button;
        }
        QVERIFY(confirm);
        confirm->click();
        QTRY_VERIFY(state.book().chapters.isEmpty());
        QTRY_COMPARE(shapeFault(window), QString());

        // Add Folder in the empty list, answered in the desktop's folder chooser.
        auto *addFolder = window->findChild<QQuickItem *>(QStringLiteral("emptyAddFolderButton"));
        QVERIFY(addFolder);
        QTRY_VERIFY(addFolder->isVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(addFolder));
        QFileDialog *chooser = shown<QFileDialog>();
        QVERIFY(chooser);
        chooser->setDirectory(m_sources.path());
        chooser->selectFile(QStringLiteral("The Long Road"));
        auto *chooserButtons = chooser->findChild<QDialogButtonBox *>();
        QVERIFY(chooserButtons);
        QVERIFY(chooserButtons->button(QDialogButtonBox::Open));
        QTRY_VERIFY(chooserButtons->button(QDialogButtonBox::Open)->isEnabled());
        chooserButtons->button(QDialogButtonBox::Open)->click();
        QTRY_COMPARE_WITH_TIMEOUT(state.book().chapters.size(), 3, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(state.buildSession()->canBind(), 60000);
        QTRY_COMPARE(shapeFault(window), QString());

        // Wider, then the smallest window, then back: the list keeps its shape, and at the smallest
        // the inspector shows that it scrolls.
        auto *scrollBar = window->findChild<QQuickItem *>(QStringLiteral("inspectorScrollBar"));
        QVERIFY(scrollBar);
        for (const QSize size : {QSize(1260, 760), smallest, QSize(1100, 720)}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            QTRY_COMPARE(shapeFault(window), QString());
            QTRY_COMPARE(scrollBar->isVisible(), size == smallest);
            if (size == smallest)
                screenshot(window, QStringLiteral("smallest-window.png"));
        }
    }

private:
    // The desktop's dialog of that kind once it shows, or nothing.
    template <typename Dialog>
    static Dialog *shown()
    {
        Dialog *found = nullptr;
        const bool seen = QTest::qWaitFor([&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return seen ? found : nullptr;
    }

    static QPoint centre(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // What is out of shape in the chapter list card, or nothing: every row fills the list, the
    // summary lies inside the card, the empty state is centred in it.
    static QString shapeFault(QQuickWindow *window)
    {
        auto *card = window->findChild<QQuickItem *>(QStringLiteral("chaptersView"));
        auto *list = card ? card->findChild<QQuickItem *>(QStringLiteral("chapterList")) : nullptr;
        auto *summary = card ? card->findChild<QQuickItem *>(QStringLiteral("summary")) : nullptr;
        if (!list || !summary)
            return QStringLiteral("no chapter list");
        const auto edge = [card](const QQuickItem *item, qreal x) { return item->mapToItem(card, QPointF(x, 0)).x(); };
        for (QQuickItem *row : itemsNamed(list, QStringLiteral("chapterRow"))) {
            if (!qFuzzyCompare(row->width(), list->width() - 12) || !qFuzzyCompare(list->width(), card->width()))
                return QStringLiteral("a row %1 wide in a list %2 wide in a card %3 wide")
                    .arg(row->width()).arg(list->width()).arg(card->width());
        }
        if (edge(summary, 0) < 0 || edge(summary, summary->width()) > card->width() - 8)
            return QStringLiteral("the summary from %1 to %2 in a card %3 wide")
                .arg(edge(summary, 0)).arg(edge(summary, summary->width())).arg(card->width());
        const QList<QQuickItem *> empty = itemsNamed(card, QStringLiteral("emptyStateColumn"));
        if (!empty.isEmpty() && qAbs(edge(empty.first(), empty.first()->width() / 2) - card->width() / 2) > 1)
            return QStringLiteral("the empty state centred at %1 in a card %2 wide")
                .arg(edge(empty.first(), empty.first()->width() / 2)).arg(card->width());
        return {};
    }

    // The visible items named `name` below `item` in the scene, in no particular order. List delegates
    // are reached through the item tree, as they need not be the list's QObject children.
    static QList<QQuickItem *> itemsNamed(QQuickItem *item, const QString &name)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == name)
                found.append(child);
            found += itemsNamed(child, name);
        }
        return found;
    }

    // Each row's title and start text, top to bottom, as the list shows them.
    static QList<QPair<QString, QString>> shownRows(QQuickWindow *window)
    {
        QList<QPair<qreal, QPair<QString, QString>>> rows;
        for (QQuickItem *title : itemsNamed(window->contentItem(), QStringLiteral("chapterTitle"))) {
            const QList<QQuickItem *> starts = itemsNamed(title->parentItem()->parentItem(), QStringLiteral("startText"));
            if (starts.size() != 1)
                continue;
            rows.append({title->mapToScene(QPointF()).y(),
                         {title->property("text").toString(), starts.first()->property("text").toString()}});
        }
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<QPair<QString, QString>> shown;
        for (const auto &row : rows)
            shown.append(row.second);
        return shown;
    }

    static double fraction(const AppState &state)
    {
        const auto *building = std::get_if<BuildPhase::Building>(&state.buildSession()->buildPhase().value);
        return building ? building->progress.fraction : 0;
    }

    static QString failureText(const AppState &state)
    {
        const auto *failed = std::get_if<BuildPhase::Failed>(&state.buildSession()->buildPhase().value);
        return failed ? failed->failure.title + u'\n' + failed->failure.message + u'\n' + failed->failure.details
                      : QStringLiteral("not finished");
    }

    static void screenshot(QQuickWindow *window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("MARLOWEN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QVERIFY(QDir().mkpath(folder));
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(folder).filePath(name)));
    }

    QTemporaryDir m_sources;
    QTemporaryDir m_output;
};

MARLOWEN_VIEW_TEST_MAIN(MainWindowEndToEndTest)
#include "MainWindowEndToEndTest.moc"

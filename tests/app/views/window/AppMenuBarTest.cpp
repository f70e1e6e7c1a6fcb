// The menu bar in a real Qt Quick window over a real AppState: its menus and items as the commands
// give them, items that follow the state, and shortcuts that act while every menu is closed.

#include "EditingFakes.h"
#include "AppCommands.h"
#include "QmlWarnings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(MarlowenPlugin)

using namespace EditingFakes;

class AppMenuBarTest : public QObject
{
    Q_OBJECT

    EditingFakes::Environment m_fakes;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<AppCommands> m_commands;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_bar = nullptr;

    QList<QObject *> menus() const
    {
        QList<QObject *> found;
        const QQmlListReference list(m_bar, "menus");
        for (qsizetype at = 0; at < list.count(); ++at)
            found.append(list.at(at));
        return found;
    }

    // The items of a menu as "text" (disabled ones in brackets), separators as "-".
    static QStringList items(QObject *menu)
    {
        QStringList shown;
        const int count = menu->property("count").toInt();
        for (int at = 0; at < count; ++at) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, at));
            const QString text = item->property("text").toString();
            if (text.isEmpty())
                shown.append(QStringLiteral("-"));
            else
                shown.append(item->isEnabled() ? text : u'[' + text + u']');
        }
        return shown;
    }

private Q_SLOTS:
    // The titles follow the pointer, as on a desktop, though the test's screen has no mouse.
    void initTestCase() { QGuiApplication::styleHints()->setUseHoverEffects(true); }

    void init()
    {
        m_fakes = EditingFakes::Environment();
        m_state = std::make_unique<AppState>(m_fakes.make());
        m_commands = std::make_unique<AppCommands>(*m_state);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        // Tall enough for the longest menu to open below its title, as in the application's window:
        // a menu moved up over its title takes the pointer off the title once it has grown.
        m_window->resize(600, 480);
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Marlowen/AppMenuBar.qml")));
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("commands"), QVariant::fromValue(m_commands.get())}});
        QVERIFY2(made, qPrintable(component.errorString()));
        m_bar = qobject_cast<QQuickItem *>(made);
        m_bar->setParentItem(m_window->contentItem());
        m_bar->setParent(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_commands.reset();
        m_state.reset();
    }

    void theMenusFollowTheState()
    {
        const QList<QObject *> found = menus();
        QCOMPARE(found.size(), 3);
        QCOMPARE(found.at(0)->property("title").toString(), QStringLiteral("File"));
        QCOMPARE(items(found.at(0)),
                 QStringList({"New Audiobook", "-", "Add Audio Files…", "Add Folder…", "Choose Cover…", "-",
                              "[Bind Audiobook…]", "-", "Settings…", "-", "Quit"}));
        QCOMPARE(found.at(1)->property("title").toString(), QStringLiteral("Edit"));
        QCOMPARE(items(found.at(1)), QStringList({"[Undo]", "-", "[Cut]", "[Copy]", "[Paste]", "[Select All]", "-",
                                                  "Paste Cover", "[Remove Cover]"}));
        QCOMPARE(found.at(2)->property("title").toString(), QStringLiteral("Chapters"));
        QCOMPARE(items(found.at(2)),
                 QStringList({"[Rename]", "[Move Up]", "[Move Down]", "-", "[Show in Folder]", "[Remove]"}));

        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Building{}});
        QCOMPARE(items(found.at(0)),
                 QStringList({"[New Audiobook]", "-", "[Add Audio Files…]", "[Add Folder…]", "[Choose Cover…]",
                              "-", "[Bind Audiobook…]", "-", "Settings…", "-", "Quit"}));
    }

    void aMenuClosedByKeyLeavesNoTitleLit_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("Esc") << QList<int>{Qt::Key_Escape};
        QTest::newRow("an item chosen") << QList<int>{Qt::Key_Down, Qt::Key_Return};
    }

    void aMenuClosedByKeyLeavesNoTitleLit()
    {
        QFETCH(QList<int>, keys);
        const auto title = [this](int at) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(m_bar, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, at));
            return item;
        };
        const auto centre = [](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };
        const QList<QObject *> found = menus();
        QObject *file = found.at(0);
        QObject *edit = found.at(1);

        // The pointer stays on the File title while the keys close its menu.
        QTest::mouseMove(m_window.get(), centre(title(0)));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(title(0)));
        QTRY_VERIFY(file->property("opened").toBool());
        // Each key is let go only once the menu has taken it, as a hand does: a release that
        // reaches a menu still closing is a test's race, not a user's.
        for (const int key : keys) {
            QTest::keyPress(m_window.get(), Qt::Key(key));
            QTest::qWait(50);
            QTest::keyRelease(m_window.get(), Qt::Key(key));
        }
        QTRY_VERIFY(!file->property("visible").toBool());
        // The title lets go of its highlight once the closing menu has handed the focus back,
        // which on a busy machine may come an event or two after the menu is hidden.
        QTRY_VERIFY(!title(0)->property("highlighted").toBool());

        // The bar has left its pop-up mode: passing over another title opens nothing, and one
        // click opens a menu again.
        QTest::mouseMove(m_window.get(), centre(title(1)));
        QVERIFY(!edit->property("visible").toBool());
        QTest::mouseMove(m_window.get(), centre(title(0)));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(title(0)));
        QTRY_VERIFY(file->property("opened").toBool());
    }

    void theTextCommandsActOnTheFocusedField()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick.Controls\nTextField { y: 100; width: 200; text: \"Chapter One\" }", QUrl());
        auto *field = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(field, qPrintable(component.errorString()));
        field->setParentItem(m_window->contentItem());
        field->setParent(m_window.get());
        const QList<QObject *> found = menus();
        QObject *edit = found.at(1);
        QCOMPARE(items(edit).mid(0, 6), QStringList({"[Undo]", "-", "[Cut]", "[Copy]", "[Paste]", "[Select All]"}));

        field->forceActiveFocus();
        QTRY_COMPARE(m_commands->textField(), field);
        QCOMPARE(items(edit).mid(0, 6), QStringList({"Undo", "-", "Cut", "Copy", "Paste", "Select All"}));

        // Opening the Edit menu takes the focus; the field stays the one the commands act on.
        QMetaObject::invokeMethod(edit, "open");
        QTRY_VERIFY(edit->property("opened").toBool());
        QCOMPARE(m_commands->textField(), field);
        m_commands->trigger(AppCommands::Command::SelectAll);
        m_commands->trigger(AppCommands::Command::Cut);
        QCOMPARE(field->property("text").toString(), QString());
        m_commands->trigger(AppCommands::Command::Paste);
        m_commands->trigger(AppCommands::Command::Paste);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Chapter OneChapter One"));
        m_commands->trigger(AppCommands::Command::Undo);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Chapter One"));
        QMetaObject::invokeMethod(edit, "close");
        QTRY_VERIFY(!edit->property("visible").toBool());

        // Focus elsewhere: nothing to act on.
        m_bar->forceActiveFocus();
        QTRY_COMPARE(m_commands->textField(), nullptr);
        QVERIFY(!m_commands->isEnabled(AppCommands::Command::Copy));
        QCOMPARE(items(edit).mid(0, 1), QStringList({"[Undo]"}));
    }

private:
    QQuickItem *titleEditor(const QString &title)
    {
        QQmlComponent component(m_engine.get());
        component.setData(("import Marlowen\nChapterTitleEditor { y: 100; width: 200; title: \"" + title + "\" }").toUtf8(),
                          QUrl());
        auto *editor = qobject_cast<QQuickItem *>(component.create());
        if (editor == nullptr) {
            qWarning() << component.errorString();
            return nullptr;
        }
        editor->setParentItem(m_window->contentItem());
        editor->setParent(m_window.get());
        return editor;
    }

    QPoint titleCentre(int at) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(m_bar, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, at));
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Opens the Edit menu and chooses its item as a hand does: the mouse on the title and the item,
    // or the keys down the menu and Return.
    void chooseFromEdit(const QString &text, bool byKeys)
    {
        QObject *edit = menus().at(1);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, titleCentre(1));
        QTRY_VERIFY(edit->property("opened").toBool());
        // The menu is open at once but lays out its items only before it is first drawn; a hand
        // finds them where they are drawn.
        QVERIFY(QQuickTest::qWaitForPolish(m_window.get()));
        QCOMPARE(items(edit).mid(0, 6), QStringList({"Undo", "-", "Cut", "Copy", "Paste", "Select All"}));
        const int count = edit->property("count").toInt();
        for (int at = 0; at < count; ++at) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(edit, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, at));
            if (item->property("text").toString() != text)
                continue;
            if (byKeys) {
                // The separator under Undo is passed over.
                for (int step = 0; step < (at > 1 ? at : at + 1); ++step)
                    QTest::keyClick(m_window.get(), Qt::Key_Down);
                QTest::keyClick(m_window.get(), Qt::Key_Return);
            } else {
                QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                                  item->mapToScene(QPointF(20, item->height() / 2)).toPoint());
            }
            break;
        }
        QTRY_VERIFY(!edit->property("visible").toBool());
    }

private Q_SLOTS:
    // The chapter list's rename field goes on editing while the Edit menu is open, and the menu's
    // text commands act on it; Return then commits what they made.
    void theEditMenuActsOnTheRenameField_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("mouse") << false;
        QTest::newRow("keys") << true;
    }

    void theEditMenuActsOnTheRenameField()
    {
        QFETCH(bool, byKeys);
        QQuickItem *editor = titleEditor(QStringLiteral("Chapter One"));
        QVERIFY(editor);
        QSignalSpy committed(editor, SIGNAL(commit(QString)));
        QSignalSpy ended(editor, SIGNAL(end()));
        QTRY_VERIFY(editor->hasActiveFocus());
        QTRY_COMPARE(m_commands->textField(), editor);

        const auto choose = [&](const QString &text) {
            chooseFromEdit(text, byKeys);
            if (QTest::currentTestFailed())
                return false;
            // Back in the field, still editing.
            return QTest::qWaitFor([editor] { return editor->hasActiveFocus(); }) && ended.isEmpty();
        };
        QVERIFY(choose(QStringLiteral("Select All")));
        QVERIFY(choose(QStringLiteral("Copy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Chapter One"));
        QVERIFY(choose(QStringLiteral("Cut")));
        QCOMPARE(editor->property("text").toString(), QString());
        QVERIFY(choose(QStringLiteral("Paste")));
        QVERIFY(choose(QStringLiteral("Paste")));
        QCOMPARE(editor->property("text").toString(), QStringLiteral("Chapter OneChapter One"));

        // Esc closes the menu and leaves the edit going.
        QObject *edit = menus().at(1);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, titleCentre(1));
        QTRY_VERIFY(edit->property("opened").toBool());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!edit->property("visible").toBool());
        QTRY_VERIFY(editor->hasActiveFocus());
        QCOMPARE(ended.count(), 0);

        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.first().first().toString(), QStringLiteral("Chapter OneChapter One"));
        QCOMPARE(ended.count(), 1);
    }

    // A menu command can take the field away while the menu holds the focus (renaming another
    // chapter): what was typed is committed, not lost.
    void aRenameFieldTakenAwayUnderAMenuKeepsItsDraft()
    {
        QQuickItem *editor = titleEditor(QStringLiteral("Chapter One"));
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasActiveFocus());
        QTest::keyClick(m_window.get(), Qt::Key_End);
        for (const char key : {' ', 'd', 'r', 'a', 'f', 't'})
            QTest::keyClick(m_window.get(), key);
        QSignalSpy committed(editor, SIGNAL(commit(QString)));
        QObject *edit = menus().at(1);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, titleCentre(1));
        QTRY_VERIFY(edit->property("opened").toBool());
        QCOMPARE(committed.count(), 0);
        delete editor;
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.first().first().toString(), QStringLiteral("Chapter One draft"));
        QMetaObject::invokeMethod(edit, "close");
    }

    void shortcutsActWithTheMenusClosed()
    {
        QSignalSpy quit(m_commands.get(), &AppCommands::quitRequested);
        QSignalSpy settings(m_commands.get(), &AppCommands::settingsRequested);
        QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
        QCOMPARE(settings.count(), 1);

        // A disabled command's shortcut does nothing: removing a chapter needs a selection.
        AudioFileInfo info;
        info.duration = 2;
        Chapter chapter;
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/books/One.mp3"));
        chapter.title = QStringLiteral("One");
        chapter.analysis = {Chapter::Analysis::Ready{info}};
        Chapter second = chapter;
        second.id = QUuid::createUuid();
        second.title = QStringLiteral("Two");
        m_state->setBook(Audiobook{BookMetadata(), {chapter, second}, std::nullopt});
        QTest::keyClick(m_window.get(), Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(titles(*m_state), QStringList({"One", "Two"}));
        m_state->chapterEditing()->setSelection({chapter.id});
        QTest::keyClick(m_window.get(), Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(titles(*m_state), QStringList({"Two", "One"}));
    }
};

MARLOWEN_VIEW_TEST_MAIN(AppMenuBarTest)
#include "AppMenuBarTest.moc"

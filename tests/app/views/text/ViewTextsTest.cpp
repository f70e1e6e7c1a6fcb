/*
 * Compares the help texts and the names of the library targets with the exact strings expected on
 * the desktop. Both tests are tables: the help rows call HelpTexts while the table is built,
 * whereas the target rows carry the enum value and convert it in the test function.
 */
#include "HelpTexts.h"
#include "QmlWarnings.h"
#include "LibraryTargetName.h"

#include <QTest>

class ViewTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpTextsNameTheDesktopShortcuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // The plain literals fit the QString columns because QTest turns a C string in a row into
        // a QString.
        QTest::newRow("new book") << HelpTexts::newBook() << "Start a new audiobook (Ctrl+N)";
        QTest::newRow("add files") << HelpTexts::addFiles() << "Add audio files (Ctrl+O)";
        QTest::newRow("remove") << HelpTexts::removeChapters() << "Remove selected chapters (Del)";
        QTest::newRow("move up") << HelpTexts::moveUp() << "Move up (Ctrl+Alt+Up)";
        QTest::newRow("move down") << HelpTexts::moveDown() << "Move down (Ctrl+Alt+Down)";
        QTest::newRow("choose cover") << HelpTexts::chooseCover() << "Choose a cover image (Ctrl+I)";
        QTest::newRow("bind") << HelpTexts::bind() << "Create the M4B audiobook (Ctrl+B)";
        // The line break is part of the expected text.
        QTest::newRow("empty list") << HelpTexts::emptyChapterList()
                                    << "Drop audio files or folders here, or press Ctrl+O.\nEach file becomes one chapter.";
        // The cover well has its own form of the shortcut, with spaces around the plus; the
        // sentences write "Ctrl+I".
        QTest::newRow("cover well") << HelpTexts::coverShortcut() << "Ctrl + I";
        QTest::newRow("no cover") << HelpTexts::noCover() << "No cover. Press Ctrl+I or drag an image here.";
    }

    void helpTextsNameTheDesktopShortcuts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void libraryTargetsHaveDisplayNames_data()
    {
        QTest::addColumn<LibraryTarget>("target");
        QTest::addColumn<QString>("name");

        // Having no target is a choice with a name of its own, not an empty string.
        QTest::newRow("none") << LibraryTarget::none << "Nothing";
        // The name shown is a general one and does not follow the enumerator.
        QTest::newRow("player") << LibraryTarget::appleBooks << "Audiobook Player";
        QTest::newRow("music") << LibraryTarget::music << "Music Library";
    }

    void libraryTargetsHaveDisplayNames()
    {
        QFETCH(LibraryTarget, target);
        QFETCH(QString, name);
        QCOMPARE(displayName(target), name);
    }
};

MARLOWEN_VIEW_TEST_MAIN(ViewTextsTest)
#include "ViewTextsTest.moc"

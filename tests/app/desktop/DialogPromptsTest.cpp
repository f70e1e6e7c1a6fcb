/*
 * Opens the dialogs of DialogPrompts and plays the user in them. The prompt calls return while
 * their dialog is still open, so a test finds the widget among the visible top-level ones, checks
 * it, then clicks a button or rejects it. Answers arrive through callbacks that fill a local
 * optional: while it is empty, no answer has come, which is different from an answer that nothing
 * was chosen. The file dialog tests reach into child widgets such as the button box and the name
 * field, so they depend on Qt's own widget dialog, not a native one.
 */
#include "desktop/DialogPrompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace {

// A window that counts the mouse presses that reach it.
class CountingWindow : public QWindow
{
public:
    // The size leaves room for both click positions used below: the centre, which QTest takes when
    // no point is given, and (10, 10).
    CountingWindow() { resize(200, 200); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

// Finds the first visible top-level widget of the given type, or null if there is none. Hidden
// widgets are passed over, so a dialog that was closed but not yet deleted is not taken for the
// open one.
template <typename Dialog>
Dialog *shown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Looks the button up by its role because its label differs between the choosers ("Choose" or
// "Add"). The result is null without a button box or without such a button, so callers check it
// before they click.
QAbstractButton *acceptButton(QFileDialog *dialog)
{
    const auto *buttons = dialog->findChild<QDialogButtonBox *>();
    if (!buttons)
        return nullptr;
    for (QAbstractButton *button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            return button;
    }
    return nullptr;
}

} // namespace

class DialogPromptsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theNewBookQuestion_data()
    {
        // The number is a position in the box's button list: 0 is New Audiobook, 1 is Cancel.
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("New Audiobook") << 0 << true;
        QTest::newRow("Cancel") << 1 << false;
    }

    void theNewBookQuestion()
    {
        QFETCH(int, button);
        QFETCH(bool, confirmed);
        DialogPrompts prompts;
        std::optional<bool> answer;
        prompts.confirmNewAudiobook([&](bool given) { answer = given; });
        QMessageBox *box = shown<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Start a new audiobook?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("The current chapters, details and cover will be cleared. Your audio files are not changed."));
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(box->buttonRole(buttons.at(0)), QMessageBox::AcceptRole);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("New Audiobook"));
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Cancel"));
        // Opening the question must not answer it; the callback waits for the click.
        QVERIFY(!answer);
        buttons.at(button)->click();
        // Nothing runs the event loop between the click and this check, so the callback has to be
        // called during the click itself.
        QCOMPARE(answer, std::optional(confirmed));
    }

    // What the user is told stands in a warning with its title, its message and OK alone.
    void aNoticeHasOnlyOK()
    {
        DialogPrompts prompts;
        prompts.tell(QStringLiteral("The Folder Will Not Be Remembered"), QStringLiteral("It is used until Marlowen quits."));
        QMessageBox *box = shown<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), QStringLiteral("The Folder Will Not Be Remembered"));
        QCOMPARE(box->informativeText(), QStringLiteral("It is used until Marlowen quits."));
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(box->standardButton(buttons.first()), QMessageBox::Ok);
        // The QPointer becomes null when the box is destroyed, so the last check asks for deletion
        // and not just for a hidden box. QTRY_VERIFY runs the event loop while it waits, which
        // lets a deferred deletion happen.
        const QPointer<QMessageBox> closing(box);
        buttons.first()->click();
        QTRY_VERIFY(closing.isNull());
    }

    void aQuestionStandsOverTheWindowTheUserIsIn_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("asked in a window") << true;
        QTest::newRow("asked with no window shown") << false;
    }

    // Covers both kinds of blocking. Asked in an active window, the box belongs to that window and
    // blocks it alone, so the presses are 0 there and 1 in the other window. Asked with no window
    // shown, the box has no parent and blocks both, so the presses are 0 and 0.
    void aQuestionStandsOverTheWindowTheUserIsIn()
    {
        QFETCH(bool, inWindow);
        CountingWindow window;
        if (inWindow) {
            window.show();
            window.requestActivate();
            // The window has to be active before the question is asked, since the box is expected
            // to attach to it.
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        DialogPrompts prompts;
        std::optional<bool> answer;
        prompts.confirmNewAudiobook([&](bool given) { answer = given; });
        QMessageBox *box = shown<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->windowHandle()->transientParent(), inWindow ? &window : nullptr);

        // While the question is open its window takes no click; another window does only when the
        // question belongs to a window. A window shown after the question counts too.
        CountingWindow other;
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // In this row the window stayed hidden until now, so that the question could find no
        // window to belong to.
        if (!inWindow) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QTest::mouseClick(&window, Qt::LeftButton);
        QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(window.presses, 0);
        QCOMPARE(other.presses, inWindow ? 1 : 0);
        // Dismissing the box without a button counts as a no. The click that follows reaches the
        // window, which shows that the block ends with the question.
        box->reject();
        QCOMPARE(answer, std::optional(false));
        QTest::mouseClick(&window, Qt::LeftButton);
        QCOMPARE(window.presses, 1);
    }

    // The stored folder, else the home folder: never the process's working folder.
    void theFolderChooserStartsInTheStoredFolder_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("a folder stored") << true;
        QTest::newRow("none stored") << false;
    }

    void theFolderChooserStartsInTheStoredFolder()
    {
        QFETCH(bool, stored);
        QTemporaryDir folder;
        // The working folder is moved to an empty temporary one, so a chooser that fell back to it
        // would show a path that fails the comparison below. The guard is declared after that
        // folder and so runs before it is removed, also when a check ends the test early.
        const QString working = QDir::currentPath();
        const auto restore = qScopeGuard([&] { QDir::setCurrent(working); });
        QVERIFY(QDir::setCurrent(folder.path()));
        QTemporaryDir storedFolder;
        DialogPrompts prompts;
        // The outer optional says whether the callback ran, the inner one whether a folder was
        // picked. After a cancel the outer one is set and the inner one is empty.
        std::optional<std::optional<QUrl>> answer;
        prompts.chooseFolder(QStringLiteral("Choose a folder"),
                             stored ? std::optional(QUrl::fromLocalFile(storedFolder.path())) : std::nullopt,
                             [&](std::optional<QUrl> given) { answer = given; });
        QFileDialog *dialog = shown<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        // Both sides go through QDir::absolutePath, so the same folder is not told apart by the
        // way its path is written.
        QCOMPARE(dialog->directory().absolutePath(), QDir(stored ? storedFolder.path() : QDir::homePath()).absolutePath());
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
        dialog->reject();
        QVERIFY(answer.has_value());
        QVERIFY2(!answer->has_value(), qPrintable(answer->value_or(QUrl()).toString()));
    }

    // The folder the chooser shows can be chosen as it is, empty or not, whether the user went there
    // or typed its path.
    void theFolderChooserAcceptsTheFolderItShows_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("opened") << false;
        QTest::newRow("typed") << true;
    }

    // Nothing is selected in the file list in either row. The accept button must still be enabled
    // and give the folder shown or typed, here one with no entries and a space in its name.
    void theFolderChooserAcceptsTheFolderItShows()
    {
        QFETCH(bool, typed);
        QTemporaryDir folder;
        const QString empty = QDir(folder.path()).filePath(QStringLiteral("Empty Books"));
        QVERIFY(QDir().mkpath(empty));
        DialogPrompts prompts;
        std::optional<std::optional<QUrl>> answer;
        // With no stored folder the chooser starts elsewhere, so the right answer can come only
        // from the steps below.
        prompts.chooseFolder({}, std::nullopt, [&](std::optional<QUrl> given) { answer = given; });
        QFileDialog *dialog = shown<QFileDialog>();
        QVERIFY(dialog);
        if (typed) {
            // Typed as the user types it, into the field that has the keyboard.
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClicks(field, empty);
            // The field must hold just the typed path; text added by a completer would name
            // another folder.
            QCOMPARE(field->text(), empty);
        } else {
            dialog->setDirectory(empty);
        }
        QAbstractButton *choose = acceptButton(dialog);
        QVERIFY(choose);
        // The button may be enabled only after events are handled, so this waits instead of
        // checking once.
        QTRY_VERIFY(choose->isEnabled());
        choose->click();
        QVERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QUrl()), QUrl::fromLocalFile(empty));
    }

    void theCoverChooserShowsEveryReadableImageAtFirst()
    {
        QTemporaryDir folder;
        // The upper-case b.PNG belongs to the expected files too: a filter that misses it because
        // of its case would hide a readable image.
        const QStringList images{"a.jpg", "b.PNG", "c.heic", "d.webp", "e.tiff", "f.tif", "g.bmp", "h.jpeg"};
        for (const QString &name : images + QStringList{"notes.txt", "book.m4b"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        DialogPrompts prompts;
        std::optional<std::optional<QUrl>> answer;
        prompts.chooseCoverFile([&](const std::optional<QUrl> &given) { answer = given; });
        QFileDialog *dialog = shown<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose Cover Image"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose"));

        // The files the selected filter lets through.
        const QString selected = dialog->selectedNameFilter();
        // Takes the patterns from between the brackets. In "Images (*.jpg *.png)" the bracket is
        // at 7 and the size is 20, so mid(8, 11) gives "*.jpg *.png", which splits into two
        // patterns.
        const qsizetype open = selected.indexOf(u'(');
        QVERIFY2(open > 0 && selected.endsWith(u')'), qPrintable(selected));
        const QStringList patterns = selected.mid(open + 1, selected.size() - open - 2).split(u' ');
        // The patterns are tried on real files, so the test holds whatever their order or
        // spelling, as long as the eight images pass and notes.txt and book.m4b do not.
        QStringList shownFiles = QDir(folder.path()).entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
        QStringList expected = images;
        expected.sort(Qt::CaseInsensitive);
        QCOMPARE(shownFiles, expected);
        // The single types come after it, to narrow the list down.
        QCOMPARE(dialog->nameFilters().first(), selected);
        QVERIFY(dialog->nameFilters().size() > 1);
        dialog->reject();
        QVERIFY(answer.has_value());
        QVERIFY(!answer->has_value());
    }

    void theAddFilesDialogOffersAudioButNoPlaylists()
    {
        DialogPrompts prompts;
        std::optional<QList<QUrl>> answer;
        prompts.chooseAudioFiles([&](const QList<QUrl> &given) { answer = given; });
        QFileDialog *dialog = shown<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Audio Files"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // All filters are joined into one text, so a playlist pattern in any of them is found. The
        // search for "*.m3u" also catches "*.m3u8".
        const QString filter = dialog->nameFilters().join(u'\n');
        QVERIFY2(filter.contains(QLatin1String("*.mp3")) && filter.contains(QLatin1String("*.m4b")), qPrintable(filter));
        QVERIFY(!filter.contains(QLatin1String("*.m3u")));
        QVERIFY(!filter.contains(QLatin1String("*.pls")));
        dialog->reject();
        // A cancel still calls the callback, with an empty list.
        QCOMPARE(answer, std::optional(QList<QUrl>()));
    }

    void theAddFolderChooserTakesSeveralFolders_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("Add") << true;
        QTest::newRow("Cancel") << false;
    }

    void theAddFolderChooserTakesSeveralFolders()
    {
        QFETCH(bool, added);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("one") && QDir(folder.path()).mkdir("two"));
        DialogPrompts prompts;
        std::optional<QList<QUrl>> answer;
        prompts.chooseAudioFolders([&](const QList<QUrl> &given) { answer = given; });
        QFileDialog *dialog = shown<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Audio Files"));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add"));
        dialog->setDirectory(folder.path());

        // Picks both folders the way the user does: a click, then a Control-click.
        QAbstractItemView *view = nullptr;
        // The dialog holds several item views. A header is an item view as well and can share the
        // file model, so it is ruled out by type; the check of the model leaves out views that
        // list something else and makes the static_cast below valid.
        for (QAbstractItemView *candidate : dialog->findChildren<QAbstractItemView *>()) {
            if (candidate->isVisible() && !qobject_cast<QHeaderView *>(candidate)
                && qobject_cast<QFileSystemModel *>(candidate->model()))
                view = candidate;
        }
        QVERIFY(view);
        const auto *model = static_cast<QFileSystemModel *>(view->model());
        const QModelIndex one = model->index(folder.filePath("one"));
        const QModelIndex two = model->index(folder.filePath("two"));
        // QFileSystemModel reads folders in the background, so the rows may not be laid out yet. A
        // click before they have a rectangle would miss them.
        QTRY_VERIFY(view->visualRect(one).isValid() && view->visualRect(two).isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(one).center());
        // visualRect is in viewport coordinates, so the clicks go to the viewport. Without Control
        // this click would replace the first selection instead of adding to it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(two).center());
        QAbstractButton *add = acceptButton(dialog);
        QVERIFY(add);
        QCOMPARE(add->text(), QStringLiteral("Add"));
        QVERIFY(add->isEnabled());
        QVERIFY(!answer);
        if (added)
            add->click();
        else
            dialog->reject();
        QVERIFY(answer.has_value());
        QList<QUrl> given = *answer;
        // The order of the chosen folders is not part of the rule, so they are sorted to match
        // "one" before "two".
        std::sort(given.begin(), given.end());
        const QList<QUrl> both{QUrl::fromLocalFile(folder.filePath("one")), QUrl::fromLocalFile(folder.filePath("two"))};
        QCOMPARE(given, added ? both : QList<QUrl>());
    }
};

// Widgets need a QApplication, which QTEST_MAIN sets up.
QTEST_MAIN(DialogPromptsTest)
#include "DialogPromptsTest.moc"

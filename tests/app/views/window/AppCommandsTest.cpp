/*
 * Exercises the application's commands over a real AppState built on fake surroundings: which are
 * enabled, what triggering them does, and how they are laid out in menus. Tests fill the book
 * through prepare, then select chapters and set the build phase, and read the outcome from the
 * commands, the state, the fakes or signal spies. The fakes and the state are renewed for each
 * test and each table row, so nothing carries over.
 */
#include "EditingFakes.h"

#include "AppCommands.h"
#include "QmlWarnings.h"

#include <QSignalSpy>
#include <QTest>

using namespace EditingFakes;
using Command = AppCommands::Command;

// Needed for the build phase to be a column in the enabling table.
Q_DECLARE_METATYPE(BuildPhase)

namespace {

// Makes a chapter whose analysis is already done, so no file has to exist at the path. The title
// also names the file: "One" gives /books/One.mp3. Each call draws a new id, so two chapters with
// the same title remain distinct.
Chapter readyChapter(const QString &title)
{
    AudioFileInfo info;
    info.duration = 2;
    Chapter chapter;
    chapter.id = QUuid::createUuid();
    chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/books/") + title + QStringLiteral(".mp3"));
    chapter.title = title;
    chapter.analysis = {Chapter::Analysis::Ready{info}};
    return chapter;
}

// The names of the enabled commands, in their order.
QStringList enabledNames(const AppCommands &commands)
{
    // The names come from the enum's meta-object. The loop relies on the values running from 0 to
    // commandCount - 1 without gaps, and the expected lists must follow the enum's order, in which
    // PasteCover comes after Quit.
    const QMetaEnum names = QMetaEnum::fromType<Command>();
    QStringList enabled;
    for (int command = 0; command < AppCommands::commandCount; ++command)
        if (commands.isEnabled(Command(command)))
            enabled.append(QString::fromLatin1(names.valueToKey(command)));
    return enabled;
}

} // namespace

class AppCommandsTest : public QObject
{
    Q_OBJECT

    EditingFakes::Environment m_fakes;
    // Made in init and released in cleanup; it is built from m_fakes, which must be set up first.
    std::unique_ptr<AppState> m_state;

    // Three ready chapters; with `bindable` the book has a title.
    void prepare(bool bindable, bool cover)
    {
        BookMetadata metadata;
        // The untitled case uses two spaces instead of an empty string, so a title of blanks must
        // also keep the book from being bound.
        metadata.title = bindable ? QStringLiteral("Dune") : QStringLiteral("  ");
        std::optional<Cover> image;
        if (cover)
            image = Cover{QByteArray("jpeg"), 700, 700};
        m_state->setBook(
            Audiobook{metadata, {readyChapter("One"), readyChapter("Two"), readyChapter("Three")}, image});
    }

    // Turns positions in the current book into chapter ids, the form a selection takes. The ids
    // are random, so this has to be called after prepare, and each position must lie within the
    // book.
    QSet<QUuid> ids(const QList<int> &positions) const
    {
        QSet<QUuid> chosen;
        for (const int position : positions)
            chosen.insert(m_state->book().chapters.at(position).id);
        return chosen;
    }

private Q_SLOTS:
    void init()
    {
        // The fakes are replaced before the state is made, because the new state takes its
        // surroundings from them.
        m_fakes = EditingFakes::Environment();
        m_state = std::make_unique<AppState>(m_fakes.make());
    }

    void cleanup() { m_state.reset(); }

    void enabling_data()
    {
        QTest::addColumn<BuildPhase>("phase");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("bindable");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QStringList>("enabled");

        // A default-made phase is the idle one.
        const BuildPhase idle;
        const BuildPhase reviewing{BuildPhase::Reviewing{}};
        const BuildPhase building{BuildPhase::Building{BuildProgress{BuildProgress::Stage::encoding, 0.5, 1, 3}}};
        const BuildPhase finished{BuildPhase::Finished{}};
        const BuildPhase failed{BuildPhase::Failed{BuildFailure{QStringLiteral("T"), QStringLiteral("M"), {}}}};
        // The commands that stay enabled in every phase, with or without a selection.
        const QStringList always = {"Settings", "Quit"};

        QTest::newRow("idle, nothing selected, bindable")
            << idle << QList<int>() << true << false
            << QStringList{"NewAudiobook", "AddAudioFiles", "AddFolder", "ChooseCover", "BindAudiobook", "Settings", "Quit",
                           "PasteCover"};
        // The first chapter can move down but not up, and a single selection allows Rename. The
        // blank title leaves out BindAudiobook, and the cover brings in RemoveCover.
        QTest::newRow("idle, the first selected, untitled, with a cover")
            << idle << QList<int>{0} << false << true
            << QStringList{"NewAudiobook", "AddAudioFiles", "AddFolder", "ChooseCover", "Settings", "Quit", "PasteCover",
                           "RemoveCover", "Rename", "MoveDown", "ShowInFolder", "Remove"};
        // A selection that reaches the end of the list can move up but not down, and with two
        // chapters chosen Rename is gone.
        QTest::newRow("idle, the last two selected, bindable")
            << idle << QList<int>{1, 2} << true << false
            << QStringList{"NewAudiobook", "AddAudioFiles", "AddFolder", "ChooseCover", "BindAudiobook", "Settings", "Quit",
                           "PasteCover", "MoveUp", "ShowInFolder", "Remove"};
        // Title, cover and selection would allow far more when idle; under review only
        // ShowInFolder is left beside the constant two, since it changes nothing in the book.
        QTest::newRow("reviewing, one selected") << reviewing << QList<int>{1} << true << true
                                                 << QStringList{"Settings", "Quit", "ShowInFolder"};
        QTest::newRow("building, one selected") << building << QList<int>{1} << true << true
                                                << QStringList{"Settings", "Quit", "ShowInFolder"};
        QTest::newRow("building, nothing selected") << building << QList<int>() << true << true << always;
        // A finished build lets a new audiobook be started, which a failed one in the next row
        // does not.
        QTest::newRow("finished, two selected") << finished << QList<int>{0, 1} << true << true
                                                << QStringList{"NewAudiobook", "Settings", "Quit", "ShowInFolder"};
        QTest::newRow("failed, nothing selected") << failed << QList<int>() << true << true << always;
    }

    void enabling()
    {
        QFETCH(BuildPhase, phase);
        QFETCH(QList<int>, selected);
        QFETCH(bool, bindable);
        QFETCH(bool, cover);
        QFETCH(QStringList, enabled);

        // The commands are made before the book, selection and phase are set, so the result also
        // depends on their following later changes.
        AppCommands commands(*m_state);
        prepare(bindable, cover);
        // The order matters: the ids are looked up in the book that prepare has just set.
        m_state->chapterEditing()->setSelection(ids(selected));
        m_state->buildSession()->setBuildPhase(phase);
        QCOMPARE(enabledNames(commands), enabled);
        // The property the menus bind to says the same.
        const QVariantList flags = commands.enabledFlags();
        QCOMPARE(flags.size(), AppCommands::commandCount);
        for (int command = 0; command < AppCommands::commandCount; ++command)
            QCOMPARE(flags.at(command).toBool(), commands.isEnabled(Command(command)));
    }

    void theMenusFollowTheState()
    {
        AppCommands commands(*m_state);
        QSignalSpy changed(&commands, &AppCommands::enabledChanged);
        prepare(true, false);
        // The spy was attached before the book was set, so this counts the whole change of title
        // and chapters as one announcement.
        QCOMPARE(changed.count(), 1);
        QVERIFY(commands.isEnabled(Command::BindAudiobook));
        m_state->chapterEditing()->setSelection(ids({0}));
        QCOMPARE(changed.count(), 2);
        QVERIFY(commands.isEnabled(Command::Rename));
        // A change that enables nothing new announces nothing.
        m_state->details()->setValue(BookDetails::Key::title, QStringLiteral("Dune Messiah"));
        QCOMPARE(changed.count(), 2);
        // Starting the build disables several commands at once but is still announced once.
        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Building{}});
        QCOMPARE(changed.count(), 3);
        QVERIFY(!commands.isEnabled(Command::Rename));
    }

    void triggerActsOnlyWhileEnabled()
    {
        AppCommands commands(*m_state);
        prepare(true, true);
        m_state->chapterEditing()->setSelection(ids({1}));

        commands.trigger(Command::Rename);
        // Rename shows its effect by naming the chapter being edited, here the selected one at
        // position 1.
        QCOMPARE(m_state->chapterEditing()->editingChapterID(), m_state->book().chapters.at(1).id);
        // A null id ends the edit, so the next command does not run with a rename under way.
        m_state->chapterEditing()->setEditingChapterID(QUuid());

        commands.trigger(Command::MoveUp);
        // "Two" moves from position 1 to 0. The selection goes by id, so it stays on "Two" for the
        // steps that follow.
        QCOMPARE(titles(*m_state), QStringList({"Two", "One", "Three"}));

        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Building{}});
        // Three triggers during a build: the first two are disabled and must leave chapters and
        // cover alone, while ShowInFolder still acts.
        commands.trigger(Command::Remove);
        commands.trigger(Command::RemoveCover);
        commands.trigger(Command::ShowInFolder);
        QCOMPARE(m_state->book().chapters.size(), 3);
        QVERIFY(m_state->hasCover());
        // Exactly one request with one file is expected: the chapter at position 0, which is the
        // selected "Two" after the move.
        QCOMPARE(m_fakes.revealer->requests, QList<QList<QUrl>>({{m_state->book().chapters.at(0).sourceURL}}));

        m_state->buildSession()->setBuildPhase(BuildPhase());
        // The same two commands now take effect, which shows that the phase alone held them back.
        // Removing the selected "Two" leaves "One" and "Three".
        commands.trigger(Command::Remove);
        commands.trigger(Command::RemoveCover);
        QCOMPARE(titles(*m_state), QStringList({"One", "Three"}));
        QVERIFY(!m_state->hasCover());

        // These two commands have no effect on the state to look at; they are seen through the
        // signals they send.
        QSignalSpy settings(&commands, &AppCommands::settingsRequested);
        QSignalSpy quit(&commands, &AppCommands::quitRequested);
        commands.trigger(Command::Settings);
        commands.trigger(Command::Quit);
        QCOMPARE(settings.count(), 1);
        QCOMPARE(quit.count(), 1);
    }

    void choosersOpenOnlyWhileIdle_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("chooser");
        QTest::newRow("add audio files") << Command::AddAudioFiles << QStringLiteral("files");
        QTest::newRow("add folder") << Command::AddFolder << QStringLiteral("folder");
        QTest::newRow("choose cover") << Command::ChooseCover << QStringLiteral("cover");
    }

    void choosersOpenOnlyWhileIdle()
    {
        QFETCH(Command, command);
        QFETCH(QString, chooser);
        // Lists the choosers that were opened, judged by which answers the fake prompts hold.
        // Naming all of them shows that a command opened its own chooser and no other.
        const auto asked = [this] {
            QStringList names;
            if (m_fakes.prompts->audioFilesAnswer)
                names.append(QStringLiteral("files"));
            if (m_fakes.prompts->audioFoldersAnswer)
                names.append(QStringLiteral("folder"));
            if (m_fakes.prompts->coverFileAnswer)
                names.append(QStringLiteral("cover"));
            return names;
        };

        AppCommands commands(*m_state);
        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Reviewing{}});
        // The first attempt is made under review and must open nothing; otherwise the later check
        // could not tell which of the two triggers opened the chooser.
        commands.trigger(command);
        QCOMPARE(asked(), QStringList());
        m_state->buildSession()->setBuildPhase(BuildPhase());
        commands.trigger(command);
        QCOMPARE(asked(), QStringList{chooser});
    }

    // Flattens the menus into one list so that titles, order, separators and shortcuts are
    // compared together. A title ends in a colon and an item is followed by its shortcut.
    void itemsAndShortcuts()
    {
        AppCommands commands(*m_state);
        QStringList shown;
        for (const QVariant &menu : commands.menus()) {
            const QVariantMap map = menu.toMap();
            shown.append(map.value("title").toString() + u':');
            for (const QVariant &item : map.value("items").toList()) {
                const QVariantMap entry = item.toMap();
                // An empty map stands for a separator.
                if (entry.isEmpty()) {
                    shown.append(QStringLiteral("-"));
                    continue;
                }
                const QString shortcut = entry.value("shortcut").toString();
                // Items without a shortcut, such as "Paste Cover", appear as their text alone,
                // with no trailing space.
                shown.append(entry.value("text").toString() + (shortcut.isEmpty() ? QString() : u' ' + shortcut));
            }
        }
        QCOMPARE(shown, QStringList({"File:", "New Audiobook Ctrl+N", "-", "Add Audio Files… Ctrl+O",
                                     "Add Folder… Ctrl+Shift+O", "Choose Cover… Ctrl+I", "-", "Bind Audiobook… Ctrl+B", "-", "Settings… Ctrl+,",
                                     "-", "Quit Ctrl+Q", "Edit:", "Undo Ctrl+Z", "-", "Cut Ctrl+X",
                                     "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A", "-", "Paste Cover", "Remove Cover", "Chapters:", "Rename",
                                     "Move Up Ctrl+Alt+Up", "Move Down Ctrl+Alt+Down", "-", "Show in Folder",
                                     "Remove"}));
    }
};

MARLOWEN_VIEW_TEST_MAIN(AppCommandsTest)
#include "AppCommandsTest.moc"

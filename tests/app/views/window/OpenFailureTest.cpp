// What the user is told when the desktop cannot show or open what a button asked for: the texts,
// and the result card's and the title strip's buttons that report it.
#include "EditingFakes.h"
#include "AppCommands.h"
#include "state/AppState.h"
#include "ChapterListController.h"
#include "desktop/LibraryPlatform.h"
#include "LinkActions.h"
#include "OpenFailure.h"
#include "ScratchPreferences.h"
#include "QmlWarnings.h"
#include "ResultCardController.h"
#include "text/BreakableText.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets Kind be the type of a test table's column, which addColumn and QFETCH handle as a metatype.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OpenFailure::Kind)

namespace {

// A file manager that shows the files or, when told to, finds nothing to show them with.
struct Revealer
{
    bool fails = false;
    QList<QUrl> requests;

    // The returned function holds a pointer to this object, so the Revealer must outlive whatever
    // keeps the function. It calls failed before it returns, which is why the tests can count the
    // failure signal at once, without waiting.
    ResultCardController::Revealer function()
    {
        return [this](const QUrl &file, std::function<void()> failed) {
            requests.append(file);
            if (fails)
                failed();
        };
    }
};

// A desktop with or without an audiobook player and a music folder.
class Platform : public LibraryPlatform
{
public:
    // False gives an empty application list, which is how the controller learns that no player is
    // installed.
    bool hasPlayer = false;
    // The desktop has them, but says it could not start them.
    bool launchFails = false;
    // Left empty, it stands for a desktop without a music folder.
    QString music;
    QList<QUrl> launched;
    QList<QUrl> opened;

    QList<Application> applications(const QString &) const override
    {
        if (!hasPlayer)
            return {};
        return {Application{QStringLiteral("org.example.Player.desktop"), QStringLiteral("Player"),
                            QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/org.example.Player.desktop"))}};
    }
    // A returned text is the launch error, and nullopt means success. The file is recorded before
    // the outcome is chosen, so a failed launch still counts as a request.
    std::optional<QString> launch(const Application &, const QUrl &file) override
    {
        launched.append(file);
        return launchFails ? std::optional(QStringLiteral("Failed to execute child process")) : std::nullopt;
    }
    // Keeps the same contract as launch: the URL is recorded first, then either an error text or
    // nullopt is returned.
    std::optional<QString> openWithDefault(const QUrl &url) override
    {
        opened.append(url);
        return launchFails ? std::optional(QStringLiteral("No application is registered as handling this file"))
                           : std::nullopt;
    }
    QString musicFolder() const override { return music; }
};

// The file need not exist, as the fakes only record its URL. Its folder, /home/reader/Books, is
// the one the expected messages name.
const QUrl book = QUrl::fromLocalFile(QStringLiteral("/home/reader/Books/Ada Writer - The Long Road.m4b"));

} // namespace

class OpenFailureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // One row for each kind of failure and the exact words it must give. Four kinds share the
    // title "Cannot Open the Book", so only the text tells the user whether something is absent or
    // failed to start.
    void messages_data()
    {
        QTest::addColumn<OpenFailure::Kind>("kind");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The messages carry the folder as BreakableText returns it, so the expected text is built
        // with the same helper rather than from the plain path.
        const QString folder = BreakableText::path(QStringLiteral("/home/reader/Books"));
        QTest::newRow("folder") << OpenFailure::Kind::showInFolder << book << "Cannot Show the Book"
                                << "No file manager could show the book. It is in the folder " + folder + ".";
        QTest::newRow("player") << OpenFailure::Kind::openInPlayer << book << "Cannot Open the Book"
                                << "No audiobook player is installed. The book is in the folder " + folder + ".";
        QTest::newRow("player failed")
            << OpenFailure::Kind::playerFailed << book << "Cannot Open the Book"
            << "The audiobook player could not be started. The book is in the folder " + folder + ".";
        QTest::newRow("music") << OpenFailure::Kind::openInMusicLibrary << book << "Cannot Open the Book"
                               << "There is no music library folder. The book is in the folder " + folder + ".";
        QTest::newRow("music folder failed")
            << OpenFailure::Kind::musicLibraryFailed << book << "Cannot Open the Book"
            << "No file manager could open the music library folder. The book is in the folder " + folder + ".";
        // The one row whose URL is not a file: the message shows the link itself instead of a
        // folder. The escaped space and the query make sure that both pass through
        // BreakableText::link in the same way.
        const QUrl link(QStringLiteral("https://example.org/a%20b?x=1"));
        QTest::newRow("link") << OpenFailure::Kind::openLink << link << "Cannot Open the Link"
                              << "No web browser could open " + BreakableText::link(link) + ".";
    }

    void messages()
    {
        QFETCH(OpenFailure::Kind, kind);
        QFETCH(QUrl, url);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Comparing whole Message values checks the title and the text together.
        QCOMPARE(OpenFailure::message(kind, url), (OpenFailure::Message{title, text}));
    }

    void chapterFiles()
    {
        // The two files lie in different folders on purpose. With both passed, the message turns
        // plural and names only the first one's folder, /home/reader/Audio, and not /media/disc.
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/home/reader/Audio/01 Intro.mp3"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/media/disc/02.mp3"));
        const QString folder = BreakableText::path(QStringLiteral("/home/reader/Audio"));
        QCOMPARE(OpenFailure::chapterFiles({first}),
                 (OpenFailure::Message{"Cannot Show the File",
                                       "No file manager could show the file. It is in the folder " + folder + "."}));
        QCOMPARE(OpenFailure::chapterFiles({first, second}),
                 (OpenFailure::Message{
                     "Cannot Show the Files",
                     "No file manager could show the files. The first is in the folder " + folder + "."}));
    }

    // Each button of the result card tells the user when nothing on the desktop can do its job, and
    // only then.
    void resultCardButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("launchFails");
        QTest::addColumn<QString>("message");
        // The wording itself is checked by the messages test. Here the expected text only
        // identifies which Kind the controller chose.
        const auto text = [](OpenFailure::Kind kind) { return OpenFailure::message(kind, book).text; };
        QTest::newRow("folder shown") << "folder" << "appleBooks" << true << false << QString();
        QTest::newRow("no file manager") << "folder" << "appleBooks" << false << false
                                         << text(OpenFailure::Kind::showInFolder);
        QTest::newRow("player opens") << "library" << "appleBooks" << true << false << QString();
        QTest::newRow("no player") << "library" << "appleBooks" << false << false
                                   << text(OpenFailure::Kind::openInPlayer);
        // A player is found but its launch returns an error, so the message must be playerFailed
        // and not openInPlayer, which would say that none is installed.
        QTest::newRow("player fails to start") << "library" << "appleBooks" << true << true
                                               << text(OpenFailure::Kind::playerFailed);
        // With "none" as the target the library button still looks for a player, so its absence
        // gives the same message as for "appleBooks".
        QTest::newRow("nothing chosen, no player") << "library" << "none" << false << false
                                                   << text(OpenFailure::Kind::openInPlayer);
        QTest::newRow("music folder opens") << "library" << "music" << true << false << QString();
        QTest::newRow("no music folder") << "library" << "music" << false << false
                                         << text(OpenFailure::Kind::openInMusicLibrary);
        QTest::newRow("nothing opens the music folder") << "library" << "music" << true << true
                                                        << text(OpenFailure::Kind::musicLibraryFailed);
    }

    void resultCardButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(bool, available);
        QFETCH(bool, launchFails);
        QFETCH(QString, message);

        // Serves as the music folder in the rows that have one, so that the path given to the
        // controller really exists.
        QTemporaryDir folder;
        ScratchPreferences preferences;
        preferences.setValue(Preferences::Key::libraryTarget, target);
        AppFakes::Environment environment;
        AppState state(environment.make());
        BuildResult result;
        result.outputURL = book;
        // Puts the session straight into its finished phase, without a build, so the card has an
        // output URL to show or open.
        state.buildSession()->setBuildPhase(BuildPhase{BuildPhase::Finished{result}});

        Revealer revealer;
        // The one flag available sets the file manager, the player and the music folder alike, and
        // the row's button and target decide which of them matters. In "no music folder", for
        // example, the music path stays empty and the revealer's failure is never reached.
        revealer.fails = !available;
        Platform platform;
        platform.hasPlayer = available;
        platform.launchFails = launchFails;
        if (available)
            platform.music = folder.path();
        // Declared after the state, the preferences and the fakes it is given pointers to, so it
        // is destroyed before them.
        ResultCardController controller;
        controller.setFileRevealer(revealer.function());
        controller.setLibraryPlatform(&platform);
        controller.setPreferences(&preferences);
        controller.setState(&state);
        QSignalSpy failed(&controller, &ResultCardController::openFailed);

        if (button == QLatin1String("folder")) {
            controller.showInFolder();
            QCOMPARE(revealer.requests, QList<QUrl>{book});
        } else {
            controller.openInLibrary();
            // The player was asked to open the book, or the music folder to show itself.
            const qsizetype asked = platform.launched.size() + platform.opened.size();
            // A failed launch counts too: "player fails to start" records one request and then one
            // message, while "no player" records none and still gives one message.
            QCOMPARE(asked, available ? 1 : 0);
        }
        // An empty message in the row means that success must stay silent. The count is checked
        // before first() is used, as that needs at least one recorded signal.
        QCOMPARE(failed.count(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(failed.first().at(1).toString(), message);
    }

    // The menu bar's and the context menu's "Show in Folder" both tell the user when no file
    // manager could show the chapters' files, and only then.
    void chapterListShowInFolder_data()
    {
        // Crosses both menus with both outcomes, as the two routes start in different classes but
        // must report alike.
        QTest::addColumn<bool>("fromMenuBar");
        QTest::addColumn<bool>("fails");
        QTest::newRow("menu bar, shown") << true << false;
        QTest::newRow("menu bar, no file manager") << true << true;
        QTest::newRow("context menu, shown") << false << false;
        QTest::newRow("context menu, no file manager") << false << true;
    }

    void chapterListShowInFolder()
    {
        QFETCH(bool, fromMenuBar);
        QFETCH(bool, fails);
        EditingFakes::Environment environment;
        environment.revealer->fails = fails;
        AppState state(environment.make());
        // Within this test the name hides the file-wide book URL.
        Audiobook book;
        for (const char *name : {"/home/reader/Audio/01.mp3", "/home/reader/Audio/02.mp3"}) {
            Chapter chapter;
            // The selection below refers to chapters by id, so each one needs an id of its own.
            chapter.id = QUuid::createUuid();
            chapter.sourceURL = QUrl::fromLocalFile(QLatin1String(name));
            chapter.title = chapter.sourceURL.fileName();
            book.chapters << chapter;
        }
        state.setBook(book);
        ChapterListController controller;
        controller.setState(&state);
        AppCommands commands(state);
        // The spy watches the controller for both routes. A command triggered through AppCommands
        // works on the state, yet its failure must still come out of the controller that shares
        // that state.
        QSignalSpy failed(&controller, &ChapterListController::openFailed);

        state.chapterEditing()->setSelection({book.chapters.at(0).id, book.chapters.at(1).id});
        if (fromMenuBar) {
            commands.trigger(AppCommands::Command::ShowInFolder);
        } else {
            // showMenuChapters takes no argument and acts on the menu opened before it, so
            // openMenu has to come first. Chapter 1 belongs to the selection, so the menu stands
            // for both selected chapters and not just the one it was opened on.
            controller.openMenu(1);
            controller.showMenuChapters();
        }
        // Two chapters make a single request, so a failure is also reported once rather than once
        // per file.
        QCOMPARE(environment.revealer->requests.size(), 1);
        QCOMPARE(failed.count(), fails ? 1 : 0);
        if (!fails)
            return;
        // Both URLs go in, in the order of the book, which gives the plural title and the first
        // file's folder. A menu that acted on chapter 1 alone would give the singular text and
        // fail here.
        const OpenFailure::Message message = OpenFailure::chapterFiles({book.chapters.at(0).sourceURL, book.chapters.at(1).sourceURL});
        QCOMPARE(failed.first().at(0).toString(), message.title);
        QCOMPARE(failed.first().at(1).toString(), message.text);
    }

    void linksReportWhatCannotBeOpened()
    {
        LinkActions links;
        QList<QUrl> asked;
        bool opens = true;
        // The lambda captures by reference, so changing opens later alters the answer of the
        // opener already set. Returning false is what makes LinkActions report a failure.
        links.setOpener([&](const QUrl &url) {
            asked.append(url);
            return opens;
        });
        QSignalSpy failed(&links, &LinkActions::openFailed);
        const QUrl site(QStringLiteral("https://example.org/audiobook"));
        links.open(site);
        QCOMPARE(failed.count(), 0);
        opens = false;
        links.open(site);
        // The same link is asked for both times: an earlier success does not keep the second call
        // from reaching the opener. Only the second one, answered with false, adds a signal.
        QCOMPARE(asked, (QList<QUrl>{site, site}));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Cannot Open the Link"));
        QCOMPARE(failed.first().at(1).toString(), OpenFailure::message(OpenFailure::Kind::openLink, site).text);
    }
};

MARLOWEN_VIEW_TEST_MAIN(OpenFailureTest)
#include "OpenFailureTest.moc"

/*
 * Checks how LibraryService hands a finished book to a player or copies it into the music folder,
 * and which error each refusal gives. Most tests use FakePlatform, which answers from fields the
 * test sets and records launches and opened URLs; outcome() turns the returned future into an
 * optional error to compare. The last three ask the real LibraryPlatform and steer it through
 * files in the XDG folders. Those files outlast a single test, so the order of the slots matters
 * there.
 */
#include "desktop/LibraryService.h"
#include "TestSupport.h"
#include "model/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <unistd.h>

using Application = LibraryPlatform::Application;
using LibraryError = LibraryService::LibraryError;
// Lets the error kind be a column in musicFailures_data.
Q_DECLARE_METATYPE(LibraryService::LibraryError::Kind)

namespace {

// A desktop whose default applications, launch outcome and music folder the test sets.
class FakePlatform : public LibraryPlatform
{
public:
    // By MIME type, the default first.
    QMap<QString, QList<Application>> handlers;
    // No value means the launch succeeds; a text is the failure the desktop reports. openFailure
    // works the same way for openWithDefault.
    std::optional<QString> launchFailure;
    std::optional<QString> openFailure;
    // Empty stands for a desktop without a music folder.
    QString music;

    // A MIME type the test did not set gives an empty list, the same as having no handler.
    QList<Application> applications(const QString &mimeType) const override { return handlers.value(mimeType); }

    std::optional<QString> launch(const Application &application, const QUrl &file) override
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the outcome is returned, so a launch that fails still counts in
        // launches().
        m_launches.append({application.id, file});
        return launchFailure;
    }

    std::optional<QString> openWithDefault(const QUrl &url) override
    {
        const std::lock_guard lock(m_mutex);
        // As with launches, an attempt that fails is recorded too.
        m_opened.append(url);
        return openFailure;
    }

    QString musicFolder() const override { return music; }

    // Returns a copy taken under the lock, so the caller can compare it while another thread
    // appends.
    QList<std::pair<QString, QUrl>> launches()
    {
        const std::lock_guard lock(m_mutex);
        return m_launches;
    }
    QList<QUrl> opened()
    {
        const std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    // Guards the two records only. The public fields are read without it, so a test must not
    // change them while a call is under way.
    std::mutex m_mutex;
    QList<std::pair<QString, QUrl>> m_launches;
    QList<QUrl> m_opened;
};

const Application player{QStringLiteral("org.example.Player.desktop"), QStringLiteral("Player"),
                         QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/org.example.Player.desktop"))};
// Has no desktop file URL, unlike the other two; tests recognise it by its ID alone.
const Application mp4Player{QStringLiteral("org.example.Video.desktop"), QStringLiteral("Video"), QUrl()};
// The ID has to equal LibraryService::ownDesktopID, or the rows about ourselves would test an
// ordinary player.
const Application ourselves{QStringLiteral("marlowen.desktop"), QStringLiteral("Marlowen"),
                            QUrl::fromLocalFile(QStringLiteral("/usr/local/share/applications/marlowen.desktop"))};

// Keeps the order of the IDs, because the first handler counts as the default. An ID that matches
// none of the three is left out without a word.
QList<Application> byIDs(const QStringList &ids)
{
    QList<Application> found;
    for (const QString &id : ids) {
        for (const Application &application : {player, mp4Player, ourselves}) {
            if (application.id == id)
                found << application;
        }
    }
    return found;
}

// The error the future finished with, or no value when it succeeded.
std::optional<LibraryError> outcome(QFuture<void> future)
{
    try {
        // Waiting rethrows the exception stored in the future. Only LibraryError is turned into a
        // value; another exception, such as a cancellation, goes on to the caller.
        future.waitForFinished();
    } catch (const LibraryError &error) {
        return error;
    }
    return std::nullopt;
}

QStringList entries(const QString &folder)
{
    // Hidden and system entries are listed as well, so a partial copy left under a dot name would
    // show up. Sorting by name gives the comparisons a fixed order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class LibraryServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void errorTexts();
    void addToBooks_data();
    void addToBooks();
    void copiesIntoMusicUnderFreeNames();
    void musicFailures_data();
    void musicFailures();
    void refusedMusicFolderIsNotPermitted();
    void aStoppedCopyLeavesNothing();
    void appURLAndReveal();
    void addGoesByTarget();
    void systemNeverPicksItsOwnEntry();
    void systemPlayerLaunchesThroughTheDesktop();
    void systemMusicFolderFollowsUserDirs();

private:
    // An M4B player and an existing music folder.
    bool withPlayerAndMusic(FakePlatform &platform);

    std::optional<QTemporaryDir> m_directory;
    QString m_book;
    QByteArray m_bookBytes;
};

// Runs once before the other slots, so the variable is set before the first test asks the real
// platform for applications.
void LibraryServiceTest::initTestCase()
{
    // Only the desktop files this test writes: none of the machine's players.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(QDir::home().filePath(QStringLiteral("no-system-data"))));
}

void LibraryServiceTest::init()
{
    // Runs before each test. Replacing the value destroys the previous QTemporaryDir, which
    // removes the files of the test before.
    m_directory.emplace();
    QVERIFY(m_directory->isValid());
    QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("out"))));
    m_book = m_directory->filePath(QStringLiteral("out/Ann - Book.m4b"));
    m_bookBytes = QByteArray(300'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide a power of two, so a misplaced
    // block changes the contents: byte 0 is 0, while byte 4096 is 4096 * 7 % 251 = 58.
    for (qsizetype i = 0; i < m_bookBytes.size(); ++i)
        m_bookBytes[i] = char(i * 7 % 251);
    QVERIFY(TestSupport::writeFileContents(m_book, m_bookBytes));
}

// Returns false when the folder cannot be made, so callers wrap it in QVERIFY. Only audio/x-m4b
// gets a handler; audio/mp4 stays without one.
bool LibraryServiceTest::withPlayerAndMusic(FakePlatform &platform)
{
    platform.handlers.insert(QStringLiteral("audio/x-m4b"), {player});
    platform.music = m_directory->filePath(QStringLiteral("Music"));
    return QDir().mkpath(platform.music);
}

// errorDescription() is the sentence for the user, while what() names the case with its argument
// in quotes. A failed error passes its text through unchanged.
void LibraryServiceTest::errorTexts()
{
    QCOMPARE(LibraryError::appNotFound(QStringLiteral("Audiobook Player")).errorDescription(),
             QStringLiteral("Audiobook Player is not installed."));
    QCOMPARE(LibraryError::failed(QStringLiteral("Exec key missing")).errorDescription(),
             QStringLiteral("Exec key missing"));
    QCOMPARE(LibraryError::notPermitted().errorDescription(),
             QStringLiteral("Marlowen is not allowed to write to the music library folder."));
    QCOMPARE(QString::fromUtf8(LibraryError::appNotFound(QStringLiteral("Music Library")).what()),
             QStringLiteral("appNotFound(\"Music Library\")"));
    QCOMPARE(QString::fromUtf8(LibraryError::notPermitted().what()), QStringLiteral("notPermitted"));
}

// An empty launched column means that no application may be started, and an empty error column
// means success. The handler lists hold IDs with the default first.
void LibraryServiceTest::addToBooks_data()
{
    QTest::addColumn<QStringList>("m4bHandlers");
    QTest::addColumn<QStringList>("mp4Handlers");
    QTest::addColumn<std::optional<QString>>("launchFailure");
    QTest::addColumn<QString>("launched");
    QTest::addColumn<QString>("error");

    const QString notInstalled = QStringLiteral("Audiobook Player is not installed.");
    QTest::newRow("M4B player") << QStringList{player.id} << QStringList{mp4Player.id} << std::optional<QString>()
                                << player.id << QString();
    // With no handler for audio/x-m4b, the service goes on to the handlers of audio/mp4.
    QTest::newRow("MPEG-4 player") << QStringList() << QStringList{mp4Player.id} << std::optional<QString>()
                                   << mp4Player.id << QString();
    QTest::newRow("none") << QStringList() << QStringList() << std::optional<QString>() << QString() << notInstalled;
    // The player still appears as launched because the fake records the attempt before it reports
    // the failure.
    QTest::newRow("launch fails") << QStringList{player.id} << QStringList()
                                  << std::optional<QString>("Failed to execute child process") << player.id
                                  << "Failed to execute child process";
    QTest::newRow("ourselves offered first") << QStringList{ourselves.id, player.id} << QStringList{ourselves.id}
                                             << std::optional<QString>() << player.id << QString();
    // Our entry has to be passed over before the fallback is decided: the M4B list holds nothing
    // else, so the search moves to audio/mp4, skips ourselves there again and ends at mp4Player.
    QTest::newRow("ourselves the only M4B player") << QStringList{ourselves.id} << QStringList{ourselves.id, mp4Player.id}
                                                   << std::optional<QString>() << mp4Player.id << QString();
    // Once our entry is passed over in both lists nothing is left, which has to give the same
    // error as no handler at all.
    QTest::newRow("only ourselves") << QStringList{ourselves.id} << QStringList{ourselves.id}
                                    << std::optional<QString>() << QString() << notInstalled;
}

void LibraryServiceTest::addToBooks()
{
    QFETCH(QStringList, m4bHandlers);
    QFETCH(QStringList, mp4Handlers);
    QFETCH(std::optional<QString>, launchFailure);
    QFETCH(QString, launched);
    QFETCH(QString, error);
    FakePlatform platform;
    platform.handlers.insert(QStringLiteral("audio/x-m4b"), byIDs(m4bHandlers));
    platform.handlers.insert(QStringLiteral("audio/mp4"), byIDs(mp4Handlers));
    platform.launchFailure = launchFailure;
    LibraryService service(platform);

    const QUrl file = QUrl::fromLocalFile(m_book);
    const auto failure = outcome(service.addToBooks(file));
    QCOMPARE(failure ? failure->errorDescription() : QString(), error);
    // The error kind follows from the row: a launch that was tried and refused is failed, and no
    // player to try is appNotFound.
    if (failure)
        QCOMPARE(failure->kind(), launchFailure ? LibraryError::Kind::failed : LibraryError::Kind::appNotFound);
    // Comparing the whole list also catches a second launch or a fallback to another player after
    // a failure.
    const auto expected = launched.isEmpty() ? QList<std::pair<QString, QUrl>>{}
                                             : QList<std::pair<QString, QUrl>>{{launched, file}};
    QCOMPARE(platform.launches(), expected);
    // Neither shown nor revealed in ourselves either.
    QCOMPARE(service.appURL(LibraryTarget::appleBooks) == ourselves.url, false);
}

// A name already in use is kept and the copy gets a number, starting at 2. Adding the same book
// twice shows that the number goes on past earlier copies.
void LibraryServiceTest::copiesIntoMusicUnderFreeNames()
{
    FakePlatform platform;
    platform.music = m_directory->filePath(QStringLiteral("Music"));
    QVERIFY(QDir().mkpath(platform.music));
    // Takes the book's own name beforehand with different contents, so that an overwrite would be
    // noticed.
    const QString taken = platform.music + QStringLiteral("/Ann - Book.m4b");
    QVERIFY(TestSupport::writeFileContents(taken, "someone else's book"));
    LibraryService service(platform);

    // Finds "Ann - Book.m4b" taken and writes "Ann - Book 2.m4b"; the next call finds both taken
    // and writes "Ann - Book 3.m4b".
    QCOMPARE(outcome(service.addToMusic(QUrl::fromLocalFile(m_book))), std::nullopt);
    QCOMPARE(outcome(service.addToMusic(QUrl::fromLocalFile(m_book))), std::nullopt);

    QCOMPARE(entries(platform.music),
             (QStringList{"Ann - Book 2.m4b", "Ann - Book 3.m4b", "Ann - Book.m4b"}));
    QCOMPARE(TestSupport::fileContents(taken), QByteArray("someone else's book"));
    QCOMPARE(TestSupport::fileContents(platform.music + QStringLiteral("/Ann - Book 2.m4b")), m_bookBytes);
    QCOMPARE(TestSupport::fileContents(platform.music + QStringLiteral("/Ann - Book 3.m4b")), m_bookBytes);
    // The book is copied, not moved, so the source has to keep its contents.
    QCOMPARE(TestSupport::fileContents(m_book), m_bookBytes);
    QVERIFY(platform.launches().isEmpty());
}

// Both paths are relative to the test's folder, except that an empty music column means no folder
// is configured.
void LibraryServiceTest::musicFailures_data()
{
    QTest::addColumn<QString>("music");
    QTest::addColumn<QString>("book");
    QTest::addColumn<LibraryError::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("no folder configured") << QString() << "out/Ann - Book.m4b" << LibraryError::Kind::appNotFound
                                          << "Music Library is not installed.";
    QTest::newRow("folder missing") << "Gone" << "out/Ann - Book.m4b" << LibraryError::Kind::appNotFound
                                    << "Music Library is not installed.";
    // The path exists but is a file, so checking for existence alone would not be enough to pass
    // this row.
    QTest::newRow("a file, not a folder") << "out/Ann - Book.m4b" << "out/Ann - Book.m4b"
                                          << LibraryError::Kind::appNotFound << "Music Library is not installed.";
    // Here the folder is fine and the source is at fault, so the kind is failed and the text is
    // the system's own message.
    QTest::newRow("book missing") << "Music" << "out/Missing.m4b" << LibraryError::Kind::failed
                                  << "No such file or directory";
}

void LibraryServiceTest::musicFailures()
{
    QFETCH(QString, music);
    QFETCH(QString, book);
    QFETCH(LibraryError::Kind, kind);
    QFETCH(QString, text);
    // Made in every row, even where the platform points elsewhere, so that the check at the end
    // can show nothing strayed into it.
    QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("Music"))));
    FakePlatform platform;
    // An empty name must not go through filePath, which would turn it into the test's own folder,
    // an existing one.
    platform.music = music.isEmpty() ? QString() : m_directory->filePath(music);
    LibraryService service(platform);

    const auto failure = outcome(service.addToMusic(QUrl::fromLocalFile(m_directory->filePath(book))));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), kind);
    QCOMPARE(failure->errorDescription(), text);
    QCOMPARE(entries(m_directory->filePath(QStringLiteral("Music"))), QStringList());
    // The source folder is checked too: it must hold the book and no partial file beside it.
    QCOMPARE(entries(m_directory->filePath(QStringLiteral("out"))), QStringList{"Ann - Book.m4b"});
}

void LibraryServiceTest::refusedMusicFolderIsNotPermitted()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    FakePlatform platform;
    platform.music = m_directory->filePath(QStringLiteral("Music"));
    QVERIFY(QDir().mkpath(platform.music));
    // Without the write bit the folder can still be listed and entered, so it passes as a music
    // folder and only creating the copy fails.
    QVERIFY(QFile::setPermissions(platform.music, QFile::ReadOwner | QFile::ExeOwner));
    LibraryService service(platform);

    const auto failure = outcome(service.addToMusic(QUrl::fromLocalFile(m_book)));
    // Given back before the checks, since a failing QVERIFY returns from the test at once.
    QVERIFY(QFile::setPermissions(platform.music, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), LibraryError::Kind::notPermitted);
    QCOMPARE(entries(platform.music), QStringList());
}

void LibraryServiceTest::aStoppedCopyLeavesNothing()
{
    FakePlatform platform;
    QVERIFY(withPlayerAndMusic(platform));
    LibraryService service(platform);
    // Stopping comes before the add, so the outcome does not depend on how fast the copy runs.
    service.stop();
    // A stopped copy ends with CancellationError, not LibraryError, so outcome() would not turn it
    // into a value.
    QVERIFY_THROWS_EXCEPTION(CancellationError, service.addToMusic(QUrl::fromLocalFile(m_book)).waitForFinished());
    QCOMPARE(entries(platform.music), QStringList());
    QCOMPARE(TestSupport::fileContents(m_book), m_bookBytes);
}

void LibraryServiceTest::appURLAndReveal()
{
    FakePlatform platform;
    QVERIFY(withPlayerAndMusic(platform));
    LibraryService service(platform);
    const QUrl file = QUrl::fromLocalFile(m_book);

    // The none target has no application and so no URL. For the player target the URL is that of
    // its desktop file, and for music it is the folder itself.
    QCOMPARE(service.appURL(LibraryTarget::none), std::nullopt);
    QCOMPARE(service.appURL(LibraryTarget::appleBooks), player.url);
    QCOMPARE(service.appURL(LibraryTarget::music), QUrl::fromLocalFile(platform.music));

    // Revealing for no target reports false and must reach neither launch nor openWithDefault.
    QVERIFY(!service.reveal(file, LibraryTarget::none));
    QVERIFY(platform.launches().isEmpty());
    QVERIFY(platform.opened().isEmpty());
    QVERIFY(service.reveal(file, LibraryTarget::appleBooks));
    QCOMPARE(platform.launches(), (QList<std::pair<QString, QUrl>>{{player.id, file}}));
    QVERIFY(service.reveal(file, LibraryTarget::music));
    // Opens the music folder rather than the book, so the URL passed to reveal does not appear
    // here.
    QCOMPARE(platform.opened(), QList<QUrl>{QUrl::fromLocalFile(platform.music)});
    // Still the one launch from the player target: the folder went through openWithDefault.
    QCOMPARE(platform.launches().size(), 1);

    // A launch the desktop says failed is no success.
    platform.launchFailure = QStringLiteral("The player crashed");
    platform.openFailure = QStringLiteral("No application is registered as handling this file");
    QVERIFY(!service.reveal(file, LibraryTarget::appleBooks));
    QVERIFY(!service.reveal(file, LibraryTarget::music));
    // Each count rises by one although both calls returned false, which shows that the desktop was
    // really asked.
    QCOMPARE(platform.launches().size(), 2);
    QCOMPARE(platform.opened().size(), 2);

    // Without a player or a music folder there is nothing to show.
    FakePlatform bare;
    // A FakePlatform with nothing set has no handlers and an empty music path, so both lookups end
    // before the desktop is asked.
    LibraryService nothing(bare);
    QCOMPARE(nothing.appURL(LibraryTarget::appleBooks), std::nullopt);
    QCOMPARE(nothing.appURL(LibraryTarget::music), std::nullopt);
    QVERIFY(!nothing.reveal(file, LibraryTarget::appleBooks));
    QVERIFY(!nothing.reveal(file, LibraryTarget::music));
    QVERIFY(bare.launches().isEmpty());
    QVERIFY(bare.opened().isEmpty());
}

// The three adds share one platform, so its records build up and each step checks what that target
// added and what it left alone.
void LibraryServiceTest::addGoesByTarget()
{
    FakePlatform platform;
    QVERIFY(withPlayerAndMusic(platform));
    LibraryService service(platform);
    const QUrl file = QUrl::fromLocalFile(m_book);

    // With no target there is nothing to do, and that counts as success.
    QCOMPARE(outcome(service.add(file, LibraryTarget::none)), std::nullopt);
    QVERIFY(platform.launches().isEmpty());
    QCOMPARE(entries(platform.music), QStringList());
    QCOMPARE(outcome(service.add(file, LibraryTarget::music)), std::nullopt);
    QVERIFY(platform.launches().isEmpty());
    QCOMPARE(entries(platform.music), QStringList{"Ann - Book.m4b"});
    QCOMPARE(outcome(service.add(file, LibraryTarget::appleBooks)), std::nullopt);
    // The player gets the book at its original place; the music folder keeps just the copy from
    // the step before.
    QCOMPARE(platform.launches(), (QList<std::pair<QString, QUrl>>{{player.id, file}}));
    QCOMPARE(entries(platform.music), QStringList{"Ann - Book.m4b"});
}

// Has to run before systemPlayerLaunchesThroughTheDesktop, whose player and default stay in the
// same XDG folders; our entry would then no longer come first.
void LibraryServiceTest::systemNeverPicksItsOwnEntry()
{
    // Our entry claims the player types; with no default chosen the desktop falls back to it.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QVERIFY(QDir().mkpath(applications));
    QVERIFY(TestSupport::writeFileContents(applications + QStringLiteral("/marlowen.desktop"),
                                           "[Desktop Entry]\nType=Application\nName=Marlowen\nExec=/bin/true %U\n"
                                           "MimeType=audio/x-m4b;audio/mp4;\n"));
    // The index that installing a desktop file brings up to date.
    QVERIFY(TestSupport::writeFileContents(applications + QStringLiteral("/mimeinfo.cache"),
                                           "[MIME Cache]\naudio/x-m4b=marlowen.desktop;\naudio/mp4=marlowen.desktop;\n"));
    LibraryPlatform &system = LibraryPlatform::system();
    // The desktop may take a moment to notice the new files, so the query is repeated for up to
    // ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!system.applications(QStringLiteral("audio/x-m4b")).isEmpty(), 10000);
    // Makes sure the desktop really offers our entry. Without this, the error below could come
    // from an empty list instead of from passing it over.
    QCOMPARE(system.applications(QStringLiteral("audio/x-m4b")).first().id, LibraryService::ownDesktopID);

    LibraryService service(system);
    const auto failure = outcome(service.addToBooks(QUrl::fromLocalFile(m_book)));
    QVERIFY(failure);
    // Our entry runs /bin/true, so launching it by mistake would succeed and give no error here.
    QCOMPARE(failure->kind(), LibraryError::Kind::appNotFound);
    QCOMPARE(service.appURL(LibraryTarget::appleBooks), std::nullopt);
}

void LibraryServiceTest::systemPlayerLaunchesThroughTheDesktop()
{
    // A player of our own, made the default for M4B files in this test's private XDG folders.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!data.isEmpty() && !config.isEmpty());
    const QString record = m_directory->filePath(QStringLiteral("opened.txt"));
    // The script prints one argument per line, so a path with spaces split into several arguments
    // would show. It writes to a .tmp file and renames it, so the record appears complete or not
    // at all.
    const QString script = TestSupport::writeScript(m_directory->path(), QStringLiteral("player.sh"),
                                                    "printf '%s\\n' \"$@\" > \"" + QFile::encodeName(record)
                                                        + ".tmp\" && mv \"" + QFile::encodeName(record) + ".tmp\" \""
                                                        + QFile::encodeName(record) + "\"\n");
    QVERIFY(QDir().mkpath(data + QStringLiteral("/applications")));
    // %f hands the player a local path rather than a URL, which is what the record is compared
    // with at the end.
    QVERIFY(TestSupport::writeFileContents(data + QStringLiteral("/applications/marlowen-test-player.desktop"),
                                           "[Desktop Entry]\nType=Application\nName=Test Player\nExec=" + QFile::encodeName(script)
                                               + " %f\nMimeType=audio/x-m4b;\n"));
    // Replaces the index left by systemNeverPicksItsOwnEntry and lists our entry ahead of the
    // player, so taking the first handler would pick the wrong one.
    QVERIFY(TestSupport::writeFileContents(data + QStringLiteral("/applications/mimeinfo.cache"),
                                           "[MIME Cache]\naudio/x-m4b=marlowen.desktop;marlowen-test-player.desktop;\n"
                                           "audio/mp4=marlowen.desktop;\n"));

    // Not the default: the player is still chosen over our own entry.
    LibraryPlatform &system = LibraryPlatform::system();
    LibraryService service(system);
    const QUrl playerFile = QUrl::fromLocalFile(data + QStringLiteral("/applications/marlowen-test-player.desktop"));
    QTRY_COMPARE_WITH_TIMEOUT(service.appURL(LibraryTarget::appleBooks), std::optional(playerFile), 10000);

    QVERIFY(TestSupport::writeFileContents(config + QStringLiteral("/mimeapps.list"),
                                           "[Default Applications]\naudio/x-m4b=marlowen-test-player.desktop\n"));
    // The list may be empty while the desktop rereads its files, and first() must not be called on
    // an empty list.
    const auto isDefault = [&] {
        const auto found = system.applications(QStringLiteral("audio/x-m4b"));
        return !found.isEmpty() && found.first().id == QStringLiteral("marlowen-test-player.desktop");
    };
    QTRY_VERIFY_WITH_TIMEOUT(isDefault(), 10000);
    QCOMPARE(system.applications(QStringLiteral("audio/x-m4b")).first().name, QStringLiteral("Test Player"));

    QCOMPARE(outcome(service.addToBooks(QUrl::fromLocalFile(m_book))), std::nullopt);
    // The future reports the launch, not what the player did with the file, so the record is
    // awaited separately. It holds the path and the newline printf adds.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileContents(record), QFile::encodeName(m_book) + "\n", 30000);
}

// The file is rewritten between two queries to the same platform, so the folder has to be looked
// up afresh and not remembered. $HOME in the value stands for the home folder.
void LibraryServiceTest::systemMusicFolderFollowsUserDirs()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString userDirs = config + QStringLiteral("/user-dirs.dirs");
    QVERIFY(TestSupport::writeFileContents(userDirs, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"));
    QCOMPARE(LibraryPlatform::system().musicFolder(), QDir::homePath() + QStringLiteral("/Tunes"));
    // Pointing a user folder at the home folder switches it off.
    QVERIFY(TestSupport::writeFileContents(userDirs, "XDG_MUSIC_DIR=\"$HOME/\"\n"));
    QCOMPARE(LibraryPlatform::system().musicFolder(), QString());
    // Removed so that the setting does not reach later lookups in the shared config folder.
    QVERIFY(QFile::remove(userDirs));
}

QTEST_GUILESS_MAIN(LibraryServiceTest)
#include "LibraryServiceTest.moc"

/*
 * Checks the stored preferences against real settings files in a temporary folder: what is read
 * when a value is absent or malformed, what is written, and who hears of a change. Several
 * Preferences objects over one path have to behave as one, so tests write through one and read or
 * listen through another. Fresh objects and plain QSettings show what really reached the disk.
 * Other tests make the file unwritable, loosely protected or a FIFO, and a fake chooser stands in
 * for the folder dialog.
 */
#include "LogTail.h"
#include "desktop/SettingsFile.h"
#include "ScratchPreferences.h"
#include "state/Preferences.h"
#include "KeySpy.h"
#include "TestSupport.h"
#include "UnwritableSettings.h"
#include "text/BreakableText.h"

#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Key = Preferences::Key;
using Channels = EncodingSettings::Channels;
using Policy = EncodingSettings::Policy;
// Test table columns store their values by metatype, so the key type has to be known as one.
Q_DECLARE_METATYPE(Preferences::Key)

class PreferencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void userFileLocation();
    void defaultsAreNeverWritten();
    void strictReaders_data();
    void strictReaders();
    void encodingSettingsAndTarget_data();
    void encodingSettingsAndTarget();
    void writesReachEveryObjectOverTheFile();
    void destinationFolderResolvesWhileItExists();
    void refusedDestinationLeavesTheStoredOne();
    void unwritableFileKeepsTheOldValue();
    void settingsAreTheUsersAlone_data();
    void settingsAreTheUsersAlone();
    void aFifoInPlaceOfTheFileReadsAsTheDefaults();
    void chooseDestinationFolder_data();
    void chooseDestinationFolder();
    void aChosenFolderTheFileCannotKeepServesTheRun_data();
    void aChosenFolderTheFileCannotKeepServesTheRun();
    void displayPath_data();
    void displayPath();

private:
    void writeFile(const QByteArray &general);

    // Optional so that init() can replace it: emplacing a new folder destroys the old one along
    // with its files.
    std::optional<QTemporaryDir> m_directory;
    // init() sets the path but creates no file, so a test starts with nothing stored.
    QString m_filePath;
};

// Runs once, ahead of the first Preferences object, so the fallback values are registered before
// anything reads them.
void PreferencesTest::initTestCase()
{
    Preferences::registerDefaults();
}

// Runs before each test function and each row of its table, so no row sees what another stored.
void PreferencesTest::init()
{
    m_directory.emplace();
    QVERIFY(m_directory->isValid());
    m_filePath = m_directory->filePath(QStringLiteral("Marlowen.conf"));
}

void PreferencesTest::writeFile(const QByteArray &general)
{
    // QSettings reads the keys of the General section without a group prefix, so sampleRate here
    // is the plain key "sampleRate".
    QVERIFY(TestSupport::writeFileContents(m_filePath, "[General]\n" + general + "\n"));
}

void PreferencesTest::userFileLocation()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The run has to set XDG_CONFIG_HOME; without it there is no known folder to compare with.
    QVERIFY(!config.isEmpty());
    QCOMPARE(SettingsFile::defaultPath(), config + QStringLiteral("/Marlowen/Marlowen.conf"));
}

void PreferencesTest::defaultsAreNeverWritten()
{
    // No file exists at this point, so each value read below is a fallback.
    Preferences preferences(settingsFile(m_filePath));
    QCOMPARE(preferences.encodingSettings(), EncodingSettings());
    QCOMPARE(preferences.libraryTarget(), LibraryTarget::appleBooks);
    QCOMPARE(preferences.textValue(Preferences::Key::libraryTarget), QStringLiteral("appleBooks"));
    QCOMPARE(preferences.textValue(Preferences::Key::encodingPolicy), QStringLiteral("automatic"));
    QVERIFY(preferences.boolValue(Preferences::Key::sortWhenAdding));
    QVERIFY(!preferences.boolValue(Preferences::Key::isSupporter));
    QVERIFY(!preferences.boolValue(Preferences::Key::hasRatedApp));
    QCOMPARE(preferences.integerValue(Preferences::Key::successfulBuilds), 0);
    QCOMPARE(preferences.destinationFolder(), std::nullopt);

    QVERIFY(preferences.setValue(Key::isSupporter, true));
    QVERIFY(preferences.setValue(Key::successfulBuilds, 3));
    const QSettings onDisk(m_filePath, QSettings::IniFormat);
    // Just the two values set above are in the file, so reading the defaults left no trace there.
    QCOMPARE(onDisk.allKeys(), (QStringList{QStringLiteral("isSupporter"), QStringLiteral("successfulBuilds")}));
    const QByteArray contents = TestSupport::fileContents(m_filePath);
    // The raw text is searched as well, so a default would show even where QSettings did not list
    // it as a key.
    QVERIFY2(!contents.contains("sampleRate") && !contents.contains("appleBooks"), contents.constData());
}

// Each row puts one line into the file and reads one key back. A malformed value must give the
// whole default instead of a half-converted one, so the expected values double as a list of
// defaults: 44100, 128000, 2 channels, chapters on, supporter off.
void PreferencesTest::strictReaders_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Key>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("rate") << QByteArray("sampleRate=48000") << Key::sampleRate << QVariant(qint64(48000));
    QTest::newRow("rate as text") << QByteArray("sampleRate=fast") << Key::sampleRate << QVariant(qint64(44100));
    // Must not be cut to 48000: a number with a fraction is refused as a whole.
    QTest::newRow("rate with fraction") << QByteArray("sampleRate=48000.5") << Key::sampleRate << QVariant(qint64(44100));
    QTest::newRow("rate zero") << QByteArray("sampleRate=0") << Key::sampleRate << QVariant(qint64(44100));
    // This is 2 to the power of 32, which would turn into 0 if cut to 32 bits.
    QTest::newRow("rate past int") << QByteArray("sampleRate=4294967296") << Key::sampleRate << QVariant(qint64(44100));
    QTest::newRow("negative bit rate") << QByteArray("bitrate=-128000") << Key::bitrate << QVariant(qint64(128000));
    // QSettings takes an unquoted comma as a list separator, so this arrives as a list of strings
    // and not as a number.
    QTest::newRow("bit rate list") << QByteArray("bitrate=1, 2") << Key::bitrate << QVariant(qint64(128000));
    // The plain integer reader lets 6 through; limiting channels to mono and stereo is left to
    // encodingSettings(), as the next table shows with 5.
    QTest::newRow("channels 6") << QByteArray("channels=6") << Key::channels << QVariant(qint64(6));
    QTest::newRow("channels empty") << QByteArray("channels=") << Key::channels << QVariant(qint64(2));
    QTest::newRow("chapters false") << QByteArray("enableChapters=false") << Key::enableChapters << QVariant(false);
    // Chapters are on by default, so a spelling that is not accepted shows as true.
    // QVariant::toBool() would read "0" and "FALSE" as false, which is what the next rows rule
    // out.
    QTest::newRow("chapters no") << QByteArray("enableChapters=no") << Key::enableChapters << QVariant(true);
    QTest::newRow("chapters 0") << QByteArray("enableChapters=0") << Key::enableChapters << QVariant(true);
    QTest::newRow("chapters FALSE") << QByteArray("enableChapters=FALSE") << Key::enableChapters << QVariant(true);
    QTest::newRow("supporter true") << QByteArray("isSupporter=true") << Key::isSupporter << QVariant(true);
    // The default here is false, so these rows catch the opposite slip: toBool() would turn "yes"
    // and "1" into true.
    QTest::newRow("supporter yes") << QByteArray("isSupporter=yes") << Key::isSupporter << QVariant(false);
    QTest::newRow("supporter 1") << QByteArray("isSupporter=1") << Key::isSupporter << QVariant(false);
    QTest::newRow("builds") << QByteArray("successfulBuilds=12") << Key::successfulBuilds << QVariant(qint64(12));
    // The largest signed 64-bit number is still read exactly; one more, in the next row, no longer
    // fits and gives the default 0.
    QTest::newRow("builds largest") << QByteArray("successfulBuilds=9223372036854775807") << Key::successfulBuilds
                                    << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("builds past 64 bits") << QByteArray("successfulBuilds=9223372036854775808") << Key::successfulBuilds
                                         << QVariant(qint64(0));
    QTest::newRow("builds negative") << QByteArray("successfulBuilds=-1") << Key::successfulBuilds << QVariant(qint64(0));
    QTest::newRow("target text") << QByteArray("libraryTarget=music") << Key::libraryTarget << QVariant(QStringLiteral("music"));
    QTest::newRow("target list") << QByteArray("libraryTarget=music, none") << Key::libraryTarget
                                 << QVariant(QStringLiteral("appleBooks"));
    // Names are compared with letter case, so "Music" is unknown although "music" is valid.
    QTest::newRow("target unknown") << QByteArray("libraryTarget=Music") << Key::libraryTarget
                                    << QVariant(QStringLiteral("appleBooks"));
    QTest::newRow("target none") << QByteArray("libraryTarget=none") << Key::libraryTarget << QVariant(QStringLiteral("none"));
    QTest::newRow("policy capitalised") << QByteArray("encodingPolicy=AlwaysReencode") << Key::encodingPolicy
                                        << QVariant(QStringLiteral("automatic"));
    QTest::newRow("policy") << QByteArray("encodingPolicy=alwaysReencode") << Key::encodingPolicy
                            << QVariant(QStringLiteral("alwaysReencode"));
    // QSettings loads this notation as a byte array instead of a string, and the text reader
    // refuses it although the bytes spell a valid policy.
    QTest::newRow("policy bytes") << QByteArray("encodingPolicy=@ByteArray(alwaysReencode)") << Key::encodingPolicy
                                  << QVariant(QStringLiteral("automatic"));
}

void PreferencesTest::strictReaders()
{
    QFETCH(QByteArray, line);
    QFETCH(Key, key);
    QFETCH(QVariant, expected);
    writeFile(line);
    const Preferences preferences(settingsFile(m_filePath));
    // The type of the expected value picks the reader. That is why the numbers in the table are
    // wrapped in qint64: a plain int would fall through to the text comparison.
    switch (expected.typeId()) {
    case QMetaType::Bool:
        QCOMPARE(preferences.boolValue(key), expected.toBool());
        break;
    case QMetaType::LongLong:
        QCOMPARE(preferences.integerValue(key), expected.toLongLong());
        break;
    default:
        QCOMPARE(preferences.textValue(key), expected.toString());
    }
}

void PreferencesTest::encodingSettingsAndTarget_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<EncodingSettings>("settings");
    QTest::addColumn<LibraryTarget>("target");

    const EncodingSettings defaults;
    // Copies the defaults and applies one change, so a row states just the field that differs.
    auto with = [&](auto change) {
        EncodingSettings settings = defaults;
        change(settings);
        return settings;
    };
    QTest::newRow("nothing stored") << QByteArray() << defaults << LibraryTarget::appleBooks;
    // Each stored value differs from its default, so a key that was not read would show. The codec
    // is not among the lines and is expected to be aac all the same.
    QTest::newRow("everything stored")
        << QByteArray("sampleRate=22050\nchannels=1\nbitrate=64000\nencodingPolicy=alwaysReencode\n"
                      "enableChapters=false\nlibraryTarget=none")
        << EncodingSettings{22050, Channels::mono, 64000, EncodingSettings::Codec::aac, Policy::alwaysReencode, false}
        << LibraryTarget::none;
    QTest::newRow("channels 2") << QByteArray("channels=2") << defaults << LibraryTarget::appleBooks;
    QTest::newRow("channels 0") << QByteArray("channels=0") << defaults << LibraryTarget::appleBooks;
    // The integer reader would return 5, but it is neither mono nor stereo, so the settings fall
    // back to the default channels.
    QTest::newRow("channels 5") << QByteArray("channels=5") << defaults << LibraryTarget::appleBooks;
    QTest::newRow("policy capitalised") << QByteArray("encodingPolicy=AlwaysReencode") << defaults
                                        << LibraryTarget::appleBooks;
    QTest::newRow("policy unknown") << QByteArray("encodingPolicy=sometimes") << defaults << LibraryTarget::appleBooks;
    QTest::newRow("target music") << QByteArray("libraryTarget=music") << defaults << LibraryTarget::music;
    QTest::newRow("target unknown") << QByteArray("libraryTarget=Music") << defaults << LibraryTarget::appleBooks;
    // Any positive rate is kept, even one such as 12345, so the reader does not correct a value
    // edited by hand.
    QTest::newRow("rate outside the offers") << QByteArray("sampleRate=12345")
                                             << with([](EncodingSettings &s) { s.sampleRate = 12345; })
                                             << LibraryTarget::appleBooks;
}

void PreferencesTest::encodingSettingsAndTarget()
{
    QFETCH(QByteArray, lines);
    QFETCH(EncodingSettings, settings);
    QFETCH(LibraryTarget, target);
    writeFile(lines);
    const Preferences preferences(settingsFile(m_filePath));
    QCOMPARE(preferences.encodingSettings(), settings);
    QCOMPARE(preferences.libraryTarget(), target);
}

// Follows one key through a write, a repeated write and a removal. A signal is due when the value
// that is read changes, not whenever something is stored.
void PreferencesTest::writesReachEveryObjectOverTheFile()
{
    Preferences settingsWindow(settingsFile(m_filePath));
    Preferences mainWindow(settingsFile(m_filePath));
    // Has a file of its own and must stay untouched, which shows that changes are shared by path
    // and not across the whole process.
    Preferences elsewhere(settingsFile(m_directory->filePath(QStringLiteral("Other.conf"))));
    const KeySpy<Preferences> rate(&mainWindow, Preferences::Key::sampleRate);
    const KeySpy<Preferences> bitrate(&mainWindow, Preferences::Key::bitrate);
    const KeySpy<Preferences> writerRate(&settingsWindow, Preferences::Key::sampleRate);
    const KeySpy<Preferences> otherRate(&elsewhere, Preferences::Key::sampleRate);
    const KeySpy<Preferences> chapters(&mainWindow, Preferences::Key::enableChapters);

    // Written by name through one object; both objects over the file report it once and the other
    // reads 48000 straight away.
    QVERIFY(settingsWindow.setValue(QStringLiteral("sampleRate"), 48000));
    QCOMPARE(rate.count(), 1);
    QCOMPARE(writerRate.count(), 1);
    QCOMPARE(mainWindow.integerValue(Preferences::Key::sampleRate), 48000);
    QCOMPARE(mainWindow.encodingSettings().sampleRate, 48000);
    QCOMPARE(bitrate.count(), 0);
    QCOMPARE(otherRate.count(), 0);
    QCOMPARE(elsewhere.integerValue(Preferences::Key::sampleRate), 44100);
    // A name that is no key reads as nothing and writes nothing.
    QVERIFY(!settingsWindow.setValue(QStringLiteral("sampleRates"), 22050));
    QVERIFY(!settingsWindow.value(QStringLiteral("sampleRates")).isValid());
    QCOMPARE(rate.count(), 1);

    // The same value again, and the registered default written out, change nothing that is read.
    settingsWindow.setValue(Preferences::Key::sampleRate, 48000);
    QCOMPARE(rate.count(), 1);
    // The write succeeds, but chapters already read as on by default, so there is nothing to
    // report.
    QVERIFY(settingsWindow.setValue(Key::enableChapters, true));
    QCOMPARE(chapters.count(), 0);

    // Without a stored value the rate falls from 48000 to the default 44100, which is a change and
    // the second signal.
    QVERIFY(mainWindow.removeValue(Key::sampleRate));
    QCOMPARE(rate.count(), 2);
    QCOMPARE(settingsWindow.integerValue(Preferences::Key::sampleRate), 44100);
    QVERIFY(settingsWindow.setValue(Key::enableChapters, false));
    QCOMPARE(chapters.count(), 1);
    QVERIFY(!Preferences(settingsFile(m_filePath)).encodingSettings().enableChapters);
}

void PreferencesTest::destinationFolderResolvesWhileItExists()
{
    Preferences preferences(settingsFile(m_filePath));
    Preferences watcher(settingsFile(m_filePath));
    const KeySpy<Preferences> changed(&watcher, Preferences::Key::destinationBookmark);
    // Commas and semicolons would split an unquoted INI value into a list.
    const QString folder = m_directory->filePath(QStringLiteral("Books, Audio; “Ünïcode” = 100%"));
    QVERIFY(QDir().mkpath(folder));

    // Given with a trailing slash but stored and returned without it, so the same folder has one
    // spelling.
    QVERIFY(preferences.setDestinationFolder(QUrl::fromLocalFile(folder + QStringLiteral("/"))));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(watcher.destinationFolder(), QUrl::fromLocalFile(folder));
        // Read with plain QSettings to show that the commas, semicolon and quotes came through the
        // file as one string.
        QCOMPARE(QSettings(m_filePath, QSettings::IniFormat).value(QStringLiteral("destinationBookmark")).toString(), folder);

    QVERIFY(QDir(folder).removeRecursively());
    // A missing folder is not offered, but its path stays stored, so it is found again as soon as
    // it exists, as with a drive that is plugged back in.
    QCOMPARE(watcher.destinationFolder(), std::nullopt);
    QCOMPARE(watcher.textValue(Key::destinationBookmark), folder);
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(watcher.destinationFolder(), QUrl::fromLocalFile(folder));

    // Clearing the folder removes the key from the file instead of leaving an empty value behind.
    QVERIFY(preferences.setDestinationFolder(std::nullopt));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(watcher.destinationFolder(), std::nullopt);
    QVERIFY(!QSettings(m_filePath, QSettings::IniFormat).contains(QStringLiteral("destinationBookmark")));
}

void PreferencesTest::refusedDestinationLeavesTheStoredOne()
{
    Preferences preferences(settingsFile(m_filePath));
    // A good folder is stored first and the spy made after it, so a refusal that cleared or
    // changed it would show.
    QVERIFY(preferences.setDestinationFolder(QUrl::fromLocalFile(m_directory->path())));
    const QString file = m_directory->filePath(QStringLiteral("plain.txt"));
    QVERIFY(TestSupport::writeFileContents(file, "text"));
    const KeySpy<Preferences> changed(&preferences, Preferences::Key::destinationBookmark);

    // Four ways to be no usable folder: missing, a plain file, not local, and a URL without a
    // scheme.
    const QList<QUrl> refused{QUrl::fromLocalFile(m_directory->filePath(QStringLiteral("missing"))),
                              QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/books")),
                              QUrl(QStringLiteral("relative/folder"))};
    for (const QUrl &url : refused) {
        QVERIFY2(!preferences.setDestinationFolder(url), qPrintable(url.toString()));
        QCOMPARE(preferences.destinationFolder(), QUrl::fromLocalFile(m_directory->path()));
    }
    QCOMPARE(changed.count(), 0);
}

void PreferencesTest::unwritableFileKeepsTheOldValue()
{
    // Permission bits do not stop root, so the write below would succeed and the test would fail
    // for no reason.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    const QString folder = m_directory->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Marlowen.conf");
    Preferences preferences(settingsFile(path));
    // Stored while the folder can still be written to, so there is an old value to fall back on.
    QVERIFY(preferences.setValue(Key::sampleRate, 48000));
    // Without write permission on the folder no file can be created or renamed in it, although the
    // settings file keeps its own permissions.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const KeySpy<Preferences> changed(&preferences, Preferences::Key::sampleRate);

    // Results are held back and permissions restored before the first check. A failed check
    // returns at once and would leave a locked folder behind that the temporary directory could
    // not clear away.
    const bool written = preferences.setValue(Key::sampleRate, 22050);
    const bool folderStored = preferences.setDestinationFolder(QUrl::fromLocalFile(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(!written);
    QVERIFY(!folderStored);
    // The refused 22050 must not linger in memory: this object, like the fresh one below, still
    // reads 48000.
    QCOMPARE(preferences.integerValue(Preferences::Key::sampleRate), 48000);
    // The folder serves the rest of the run all the same.
    QCOMPARE(preferences.destinationFolder(), QUrl::fromLocalFile(folder));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Preferences(settingsFile(path)).integerValue(Preferences::Key::sampleRate), 48000);
}

// Another user must not read the output folder or the supporter flag. What the settings make is
// the user's alone; a parent that was there before is left as it was, the settings' own folder is
// not, and a file an earlier version left open to others is closed at the next write.
void PreferencesTest::settingsAreTheUsersAlone_data()
{
    // The deepest path that exists beforehand, relative to the temporary folder; empty means that
    // not even the parent is there.
    QTest::addColumn<QString>("existing");
    // The mode expected of the parent folder afterwards: 0700 if the settings made it, 0755 if it
    // was there before.
    QTest::addColumn<int>("configMode");
    QTest::newRow("nothing there yet") << QString() << 0700;
    QTest::newRow("open parent") << QStringLiteral("config") << 0755;
    QTest::newRow("open folder of an earlier version") << QStringLiteral("config/Marlowen") << 0755;
    QTest::newRow("open file of an earlier version") << QStringLiteral("config/Marlowen/Marlowen.conf") << 0755;
}

void PreferencesTest::settingsAreTheUsersAlone()
{
    QFETCH(QString, existing);
    QFETCH(int, configMode);
    const QString config = m_directory->filePath(QStringLiteral("config"));
    const QString folder = config + QStringLiteral("/Marlowen");
    const QString path = folder + QStringLiteral("/Marlowen.conf");
    // Sets the exact mode, which creating a file or folder would not, since the umask takes bits
    // away.
    const auto setMode = [](const QString &file, mode_t mode) { return ::chmod(QFile::encodeName(file).constData(), mode) == 0; };
    if (existing.endsWith(QLatin1String(".conf"))) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestSupport::writeFileContents(path, "[General]\nsampleRate=48000\n"));
        QVERIFY(setMode(path, 0644));
    } else if (!existing.isEmpty()) {
        QVERIFY(QDir().mkpath(m_directory->filePath(existing)));
    }
    if (!existing.isEmpty()) {
        QVERIFY(setMode(config, 0755));
        // The settings' own folder exists beforehand just in the rows whose path has a slash; for
        // "config" alone there is nothing to change.
        QVERIFY(!existing.contains(u'/') || setMode(folder, 0755));
    }

    // A common, open mask is set so that the modes are the settings' own doing; an inherited 077
    // would produce 0700 unaided. The mask belongs to the whole process, so it is put back before
    // any check can return.
    const mode_t savedMask = ::umask(022);
    Preferences preferences(settingsFile(path));
    const bool written = preferences.setValue(Key::isSupporter, true);
    ::umask(savedMask);
    QVERIFY(written);

    const auto modeOf = [](const QString &file) {
        struct stat status{};
        // The file type bits are masked off to leave a plain mode such as 0600; a path that is
        // missing gives -1 and fails the comparison.
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(config), configMode);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(Preferences(settingsFile(path)).boolValue(Preferences::Key::isSupporter));
    // Tightening the old file must not cost its contents, so the rate stored earlier is still
    // there beside the new flag.
    if (existing.endsWith(QLatin1String(".conf")))
        QCOMPARE(Preferences(settingsFile(path)).integerValue(Preferences::Key::sampleRate), 48000);
}

// A FIFO at the settings' path held the start before its window showed, for as long as nobody
// wrote to it. It reads as no file; the next write puts a file of the user's in its place.
void PreferencesTest::aFifoInPlaceOfTheFileReadsAsTheDefaults()
{
    const QByteArray fifo = QFile::encodeName(m_filePath);
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Made before the read, so that the message it causes is found afterwards.
    const LogTail log;
    Preferences preferences(settingsFile(m_filePath));
    std::atomic<bool> done = false;
    // Needs no atomic of its own, as it is read after join(), when the thread's writes are
    // visible.
    int rate = 0;
    // Opening a FIFO for reading can block until a writer comes. On a thread of its own that would
    // stall the reader, while the test keeps its time limit.
    std::thread reader([&] {
        rate = preferences.integerValue(Preferences::Key::sampleRate);
        done = true;
    });
    const bool inTime = QTest::qWaitFor([&] { return done.load(); }, 10000);
    if (!inTime) {
        // A writer that goes at once lets the stuck reader go, so that the test can end.
        ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
    }
    // Joined before the checks, because a failed one returns and destroying a thread that is still
    // joinable ends the process.
    reader.join();
    QVERIFY2(inTime, "reading the settings waited for a writer to the FIFO");
    QCOMPARE(rate, 44100);
    QVERIFY2(log.has(QStringLiteral("not a regular file"), {m_filePath}), qPrintable(logSince(log)));

    // The write replaces the FIFO instead of opening it, which leaves a regular file that a fresh
    // object can read.
    QVERIFY(preferences.setValue(Key::sampleRate, 48000));
    QVERIFY(QFileInfo(m_filePath).isFile());
    QCOMPARE(Preferences(settingsFile(m_filePath)).integerValue(Preferences::Key::sampleRate), 48000);
}

namespace {

// Answers every question with a fixed folder, or cancels.
class FakeFolderChooser : public Preferences::FolderChooser
{
public:
    // Empty stands for a cancelled dialog.
    std::optional<QUrl> answer;
    QString askedMessage;
    // Overwritten by each question, so it holds the start folder of the last one.
    std::optional<QUrl> askedStart;
    int questions = 0;
    // One entry of title and message for each notice shown to the user.
    QList<QStringList> told;

    void chooseFolder(const QString &message, const std::optional<QUrl> &startFolder,
                      std::function<void(std::optional<QUrl>)> reply) override
    {
        ++questions;
        askedMessage = message;
        askedStart = startFolder;
        // The reply comes before chooseFolder() returns, so a test can look at the result right
        // after asking.
        reply(answer);
    }
    void tell(const QString &title, const QString &message) override { told.append({title, message}); }
};

} // namespace

void PreferencesTest::chooseDestinationFolder_data()
{
    QTest::addColumn<QString>("answer");
    // Whether the answer becomes the destination; if not, the old folder has to remain.
    QTest::addColumn<bool>("stored");
    // What the callback reports: whether the user picked something, which is not the same as
    // whether it was stored.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("cancelled") << QString() << false << false;
    QTest::newRow("chosen") << QStringLiteral("New") << true << true;
    // "Gone" is not created by the test, so the callback reports a choice while the old folder
    // stays in place.
    QTest::newRow("chosen but gone") << QStringLiteral("Gone") << false << true;
}

void PreferencesTest::chooseDestinationFolder()
{
    QFETCH(QString, answer);
    QFETCH(bool, stored);
    QFETCH(bool, chosen);
    const QString old = m_directory->filePath(QStringLiteral("Old"));
    QVERIFY(QDir().mkpath(old));
    QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("New"))));
    Preferences preferences(settingsFile(m_filePath));
    QVERIFY(preferences.setDestinationFolder(QUrl::fromLocalFile(old)));

    FakeFolderChooser chooser;
    if (!answer.isEmpty())
        chooser.answer = QUrl::fromLocalFile(m_directory->filePath(answer));
    // Empty until the callback runs, so a callback that did not come differs from one that
    // reported false.
    std::optional<bool> result;
    preferences.chooseDestinationFolder(chooser, QStringLiteral("Pick one."), [&](bool ok) { result = ok; });

    QCOMPARE(chooser.questions, 1);
    QCOMPARE(chooser.askedMessage, QStringLiteral("Pick one."));
    // The question opens at the folder in use.
    QCOMPARE(chooser.askedStart, QUrl::fromLocalFile(old));
    QCOMPARE(result, chosen);
    QCOMPARE(preferences.destinationFolder(), stored ? chooser.answer : QUrl::fromLocalFile(old));
    QVERIFY(chooser.told.isEmpty());
}

void PreferencesTest::aChosenFolderTheFileCannotKeepServesTheRun_data()
{
    UnwritableSettings::addRows();
}

// The folder chosen is the folder of every object over the file until the process ends, and the
// user is told once, with the file named, that it will not be remembered.
void PreferencesTest::aChosenFolderTheFileCannotKeepServesTheRun()
{
    QFETCH(QString, kind);
    // An empty path means this kind of obstacle cannot be set up, which is the case for root.
    const QString path = UnwritableSettings::make(kind, m_directory->path());
    if (path.isEmpty())
        QSKIP("root writes into read-only folders");
    const QString first = m_directory->filePath(QStringLiteral("First"));
    const QString second = m_directory->filePath(QStringLiteral("Second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    Preferences preferences(settingsFile(path));
    // Reads and listens beside the object that chooses, to show that the unsaved folder is shared
    // between objects over the file.
    Preferences other(settingsFile(path));
    const KeySpy<Preferences> changed(&other, Preferences::Key::destinationBookmark);
    const LogTail log;

    FakeFolderChooser chooser;
    QList<bool> answers;
    // Two choices in a row are needed to see that the notice is not repeated and that the second
    // question starts from the first answer.
    for (const QString &folder : {first, second}) {
        chooser.answer = QUrl::fromLocalFile(folder);
        preferences.chooseDestinationFolder(chooser, QString(), [&](bool ok) { answers.append(ok); });
        QCOMPARE(other.destinationFolder(), QUrl::fromLocalFile(folder));
    }
    // Both callbacks report success although nothing could be stored, because the folder does
    // apply for this run.
    QCOMPARE(answers, (QList<bool>{true, true}));
    // The last question was the second one, and it started at the first folder, which exists in
    // memory alone.
    QCOMPARE(chooser.askedStart, QUrl::fromLocalFile(first));
    QCOMPARE(changed.count(), 2);
    // Two choices but one notice, whose message has to name the settings file.
    QCOMPARE(chooser.told.size(), 1);
    QCOMPARE(chooser.told.first().first(), Preferences::notRememberedTitle());
    QCOMPARE(chooser.told.first().last(), Preferences::notRememberedMessage(path));
    // The message holds the path in the form BreakableText gives it, so the raw path might not be
    // found in it.
    QVERIFY(chooser.told.first().last().contains(BreakableText::path(path)));
    QVERIFY2(log.has(QStringLiteral("Could not create bookmark"), {path}), qPrintable(logSince(log)));
    // Another file's choices are its own.
    const Preferences elsewhere(settingsFile(m_directory->filePath(QStringLiteral("Other.conf"))));
    QCOMPARE(elsewhere.destinationFolder(), std::nullopt);
}

void PreferencesTest::displayPath_data()
{
    // HOME while the path is shown, unset when null.
    QTest::addColumn<QByteArray>("homeVariable");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    // The home folder from the account database, which is expected to step in when HOME gives no
    // absolute path.
    const passwd *account = ::getpwuid(::getuid());
    QVERIFY(account && account->pw_dir);
    const QString accountHome = QDir::cleanPath(QFile::decodeName(account->pw_dir));
    QVERIFY(accountHome.startsWith(QLatin1Char('/')));
    const QByteArray home("/srv/people/reader");
    // The two homes must differ, or the rows could not tell which of them was shortened to "~".
    QVERIFY(home != QFile::encodeName(accountHome));

    QTest::newRow("under home") << home << QStringLiteral("/srv/people/reader/Audiobooks") << QStringLiteral("~/Audiobooks");
    QTest::newRow("deeper") << home << QStringLiteral("/srv/people/reader/a/b c") << QStringLiteral("~/a/b c");
    // The home folder itself is shown in full; the short form is for paths below it.
    QTest::newRow("home itself") << home << QStringLiteral("/srv/people/reader") << QStringLiteral("/srv/people/reader");
    // A shared beginning is not enough: the match has to end at a slash, or this would come out as
    // "~x/Books".
    QTest::newRow("sibling sharing letters") << home << QStringLiteral("/srv/people/readerx/Books")
                                             << QStringLiteral("/srv/people/readerx/Books");
    QTest::newRow("other volume") << home << QStringLiteral("/media/disk/Books") << QStringLiteral("/media/disk/Books");
    // With a valid HOME, the account's own home is a path like any other and is not shortened.
    QTest::newRow("the account's home is not ~") << home << accountHome + QStringLiteral("/Books")
                                                 << accountHome + QStringLiteral("/Books");
    QTest::newRow("home with a trailing slash") << QByteArray("/srv/people/reader/")
                                                << QStringLiteral("/srv/people/reader/Books") << QStringLiteral("~/Books");
    // A null array unsets the variable, while the empty one in the next row sets it to nothing;
    // both lead back to the account's home.
    QTest::newRow("no HOME") << QByteArray() << accountHome + QStringLiteral("/Books") << QStringLiteral("~/Books");
    QTest::newRow("empty HOME") << QByteArray("") << accountHome + QStringLiteral("/Books") << QStringLiteral("~/Books");
    // A relative HOME cannot be the start of an absolute path, so it is passed over as well.
    QTest::newRow("relative HOME") << QByteArray("people/reader") << accountHome + QStringLiteral("/Books")
                                   << QStringLiteral("~/Books");
}

void PreferencesTest::displayPath()
{
    QFETCH(QByteArray, homeVariable);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    const std::optional<QByteArray> saved = qEnvironmentVariableIsSet("HOME") ? std::optional(qgetenv("HOME")) : std::nullopt;
    // Restores HOME however the function is left, a failed comparison included, and unsets it
    // again if it was not set before. Later rows would otherwise inherit the value.
    const auto restore = qScopeGuard([&] { saved ? qputenv("HOME", *saved) : qunsetenv("HOME"); });
    // Tests for null rather than empty, since an empty HOME is a case of its own.
    if (homeVariable.isNull())
        QVERIFY(qunsetenv("HOME"));
    else
        QVERIFY(qputenv("HOME", homeVariable));
    QCOMPARE(Preferences::displayPath(QUrl::fromLocalFile(path)), shown);
}

QTEST_GUILESS_MAIN(PreferencesTest)
#include "PreferencesTest.moc"

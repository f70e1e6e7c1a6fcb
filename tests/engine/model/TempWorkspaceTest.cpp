/*
 * Checks the creation, use, removal and sweeping of private working folders against the real file
 * system. Each test gets its own temporary folder from init, with a root path inside it that does
 * not exist yet. A workspace is a folder in that root with a .pid file naming its process, and the
 * sweep decides by that marker what to delete. Many tests put a link, a foreign owner or loose
 * permissions in the way and check that the root is refused and that nothing behind it is touched.
 * Tests that give files to another user need root, and one needs an ordinary user; they are
 * skipped otherwise.
 */
#include "LogTail.h"
#include "TestSupport.h"
#include "model/TempWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the mode in the same call that makes the folder. The umask can only take bits away, so
// group and others get no access whatever it is. Fails if the path already exists.
bool makePrivateFolder(const QString &path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

// Uses lstat, so a link is not followed. The mask keeps the sticky bit as well as the permissions;
// 0 means that the path could not be read.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Plain decimal digits with no line break, exactly what a marker is expected to hold.
QByteArray ownPid()
{
    return QByteArray::number(qint64(::getpid()));
}

// The id of a process that has ended and been reaped.
qint64 deadPid()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    // Returns 0 if the process could not be started. Callers check for that, because 0 means a
    // whole process group to kill().
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    // Waiting also reaps the process. Until then it would remain as a zombie, and its id would
    // still count as in use.
    process.waitForFinished();
    return pid;
}

// Includes hidden files and, through QDir::System, dangling links, which a listing would otherwise
// leave out. An empty result therefore shows that the folder is really empty.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Gives the tests the overloads that take a callback. With it a test can act at an exact point in
// the middle of a creation or a sweep, instead of hoping that two processes meet there.
class TempWorkspaceTestAccess
{
public:
    static TempWorkspace create(const QUrl &root, const std::function<void()> &beforeMarker)
    {
        return TempWorkspace::create(root, beforeMarker);
    }
    static int removeStale(const QUrl &root, const std::function<void()> &rootOpened)
    {
        return TempWorkspace::removeStale(root, rootOpened);
    }
};

class TempWorkspaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rootIsPerUserInTheTemporaryFolder();
    void createMakesPrivateRootAndMarkedFolders();
    void fileNamesAFileInsideWithoutTouchingIt();
    void filesGoWhereTheRootWasCheckedAfterItIsRenamed();
    void removeDeletesEverything();
    void fallbackRootIsInTheCacheFolder();
    void unusableRootFallsBackToThePrivateOne_data();
    void unusableRootFallsBackToThePrivateOne();
    void everyFolderAboveTheRootIsChecked_data();
    void everyFolderAboveTheRootIsChecked();
    void noUsableRootSaysWhichFoldersAndWhy();
    void aPrivateRootInACacheFolderOpenToOthersIsRefused();
    void sweepKeepsOnlyLiveMarkers_data();
    void sweepKeepsOnlyLiveMarkers();
    void sweepRemovesStrayFilesAndLinksButNotTheirTargets();
    void sweepWithoutRootCreatesNothing();
    void sweepGoesOnPastAnUndeletableFolder();
    void sweepDuringACreationSparesTheNewWorkspace();
    void sweepJudgesUnfinishedWorkspacesByTheirName_data();
    void sweepJudgesUnfinishedWorkspacesByTheirName();
    void rootSwappedForALinkAfterItsCheckSteersNothing();
    void temporaryFolderThatIsAnotherUsersLinkIsRefused();
    void markerThatCannotBeWrittenLeavesNoFolder();

private:
    // Replaced by init before each test and each row; the old folder is deleted when its object
    // goes.
    std::unique_ptr<QTemporaryDir> m_temporary;
    // Only a path. Tests decide themselves what lies there, if anything.
    QString m_root;
    // A live process for the marker test. It is held here so that cleanup ends it even when a
    // check fails and the test returns early.
    std::unique_ptr<QProcess> m_child;
};

// Leaves the root uncreated, because several tests check that it is made, or that it is not.
void TempWorkspaceTest::init()
{
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_root = m_temporary->filePath(QStringLiteral("root"));
}

void TempWorkspaceTest::cleanup()
{
    if (m_child) {
        m_child->kill();
        m_child->waitForFinished();
        m_child.reset();
    }
    // Gives back what a test made unreadable, so the temporary folder can go.
    namespace fs = std::filesystem;
    // The overloads with an error code do not throw, so one entry that cannot be changed does not
    // break off the cleanup.
    std::error_code ignored;
    const fs::path top = m_temporary->path().toStdString();
    const auto options = fs::directory_options::skip_permission_denied;
    // The iterator enters a folder after the loop body has seen it, so rights given back here come
    // in time for the walk to go into that folder.
    for (const auto &entry : fs::recursive_directory_iterator(top, options, ignored)) {
        // is_directory follows links, and so would the change of permissions. Links are left out
        // so that nothing they point to is altered.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

void TempWorkspaceTest::rootIsPerUserInTheTemporaryFolder()
{
    // The test expects TMPDIR to be set when it runs: its value is the start of the first expected
    // path.
    const QByteArray saved = qgetenv("TMPDIR");
    const QString expected = QStringLiteral("/Marlowen-%1").arg(::geteuid());
    QCOMPARE(TempWorkspace::root(), QUrl::fromLocalFile(QString::fromLocal8Bit(saved) + expected));
    qunsetenv("TMPDIR");
    const QUrl fallback = TempWorkspace::root();
    // Restored before the comparison, because a failed QCOMPARE leaves the function at once.
    qputenv("TMPDIR", saved);
    QCOMPARE(fallback, QUrl::fromLocalFile(QStringLiteral("/tmp") + expected));
    // Asking for the root only computes a path; it must not make the folder.
    QVERIFY(!QFileInfo::exists(TempWorkspace::root().toLocalFile()));
}

void TempWorkspaceTest::createMakesPrivateRootAndMarkedFolders()
{
    // Two missing parents are named too, so create has to make the whole chain and not just the
    // last folder.
    const QString root = m_temporary->filePath(QStringLiteral("missing/parent/root"));
    const TempWorkspace first = TempWorkspace::create(QUrl::fromLocalFile(root));
    const TempWorkspace second = TempWorkspace::create(QUrl::fromLocalFile(root));

    QCOMPARE(modeOf(root), mode_t(0700));
    QVERIFY(first != second);
    // Upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits: a random name, so two
    // workspaces of one process do not meet.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const TempWorkspace &workspace : {first, second}) {
        const QFileInfo folder(workspace.url.toLocalFile());
        QVERIFY(folder.isDir());
        QCOMPARE(folder.absolutePath(), root);
        QVERIFY2(uuid.match(folder.fileName()).hasMatch(), qPrintable(folder.fileName()));
        QCOMPARE(TestSupport::fileContents(workspace.file(QStringLiteral(".pid")).toLocalFile()), ownPid());
    }
    // Exactly the two workspaces, hidden entries included: no folder under a temporary name may be
    // left behind.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

void TempWorkspaceTest::fileNamesAFileInsideWithoutTouchingIt()
{
    const TempWorkspace workspace = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    const QUrl cover = workspace.file(QStringLiteral("cover.jpg"));
    // Named through the root the workspace holds open.
    QVERIFY2(cover.toLocalFile().startsWith(QStringLiteral("/proc/self/fd/")), qPrintable(cover.toLocalFile()));
    // The path goes through the open descriptor to the workspace's own folder, so it does not
    // spell out the root's location.
    QVERIFY(cover.toLocalFile().endsWith(u'/' + QFileInfo(workspace.url.toLocalFile()).fileName() + QStringLiteral("/cover.jpg")));
    QVERIFY(!QFileInfo::exists(cover.toLocalFile()));
    QVERIFY(TestSupport::writeFileContents(cover.toLocalFile(), "cover"));
    // Read back by the ordinary path, which shows that both paths lead to the same file.
    QCOMPARE(TestSupport::fileContents(workspace.url.toLocalFile() + "/cover.jpg"), QByteArray("cover"));
}

// Whoever renames the root's folders away and puts others in their place steers nothing: the files
// of the workspace, and its removal, go through the root as it was checked.
void TempWorkspaceTest::filesGoWhereTheRootWasCheckedAfterItIsRenamed()
{
    const QString top = m_temporary->filePath(QStringLiteral("top"));
    const QString root = top + QStringLiteral("/root");
    // The workspace keeps the checked root open. A descriptor follows the folder itself when it is
    // renamed, while a path would find whatever now has the old name.
    const TempWorkspace workspace = TempWorkspace::create(QUrl::fromLocalFile(root));
    const QString name = QFileInfo(workspace.url.toLocalFile()).fileName();
    const QString moved = m_temporary->filePath(QStringLiteral("moved"));
    QVERIFY(QFile::rename(top, moved));
    // A decoy with the same folder names, down to the workspace's own, and open to all. A write by
    // path would succeed here without any error.
    QVERIFY(QDir().mkpath(root + u'/' + name));
    for (const QString &folder : {top, root, root + u'/' + name})
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);

    // The file has to appear in the folder that was moved away, and the decoy has to stay empty.
    QVERIFY(TestSupport::writeFileContents(workspace.file(QStringLiteral("audio.m4a")).toLocalFile(), "audio"));
    QCOMPARE(TestSupport::fileContents(moved + QStringLiteral("/root/") + name + QStringLiteral("/audio.m4a")),
             QByteArray("audio"));
    QCOMPARE(entriesOf(root + u'/' + name), QStringList());

    // Removal takes the same way: the real workspace goes, and the decoy of the same name stays.
    workspace.remove();
    QCOMPARE(entriesOf(moved + QStringLiteral("/root")), QStringList());
    QCOMPARE(entriesOf(root), QStringList{name});
}

void TempWorkspaceTest::removeDeletesEverything()
{
    const TempWorkspace workspace = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    const QString folder = workspace.url.toLocalFile();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("nested/deeper")));
    QVERIFY(TestSupport::writeFileContents(folder + "/nested/deeper/audio.m4a", "audio"));

    workspace.remove();
    QVERIFY(!QFileInfo::exists(folder));
    // A second removal finds nothing and must pass without an exception. The root stays, as other
    // workspaces may be in it.
    workspace.remove();
    QVERIFY(QFileInfo(m_root).isDir());
}

void TempWorkspaceTest::fallbackRootIsInTheCacheFolder()
{
    // All three values are collected before the variable is restored and compared only afterwards,
    // so a failed check cannot leave a false cache path to later tests.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/cache/of/user");
    const QUrl set = TempWorkspace::fallbackRoot();
    // The XDG rules ignore a relative path.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    const QUrl relative = TempWorkspace::fallbackRoot();
    qunsetenv("XDG_CACHE_HOME");
    const QUrl unset = TempWorkspace::fallbackRoot();
    qputenv("XDG_CACHE_HOME", saved);
    QCOMPARE(set, QUrl::fromLocalFile(QStringLiteral("/cache/of/user/Marlowen/work")));
    QCOMPARE(relative, QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/.cache/Marlowen/work")));
    QCOMPARE(unset, relative);
    // Like root(), this only names the folder.
    QVERIFY(!QFileInfo::exists(TempWorkspace::fallbackRoot().toLocalFile()));
}

// The kind is read word by word: "parent" applies the change to the folder holding the root
// instead of the root, "other" gives it to uid 65534, and a number at the end is an octal mode.
void TempWorkspaceTest::unusableRootFallsBackToThePrivateOne_data()
{
    QTest::addColumn<QString>("kind");
    // Why the root is refused, as its error and the log say it, with %1 for the folder holding it;
    // empty when the root is used.
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's folder") << "other" << "belongs to another user (uid 65534)";
    QTest::newRow("link to a private folder") << "link" << "is a link";
    QTest::newRow("plain file") << "file" << "is not a folder";
    // A root of our own with loose permissions is repaired, not refused, since its owner can
    // simply tighten it.
    QTest::newRow("ours, readable by others") << "0755" << QString();
    QTest::newRow("ours, writable by the group") << "0770" << QString();
    // Whoever may rename the root in the folder holding it may put a link of theirs in its place.
    QTest::newRow("in another user's folder") << "parent other" << "is inside %1, a folder of another user (uid 65534)";
    QTest::newRow("in a folder anyone may write to") << "parent 0777"
                                                     << "is inside %1, which other users may write to without the sticky bit";
    QTest::newRow("in a folder the group may write to") << "parent 0770"
                                                        << "is inside %1, which other users may write to without the sticky bit";
    // In a sticky folder others may add entries but may not rename or delete ours, so the root
    // cannot be swapped. The next row shows that this does not help if the folder itself is
    // another user's.
    QTest::newRow("in a sticky folder anyone may write to") << "parent 1777" << QString();
    QTest::newRow("in another user's sticky folder") << "parent other 1777"
                                                     << "is inside %1, a folder of another user (uid 65534)";
}

void TempWorkspaceTest::unusableRootFallsBackToThePrivateOne()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind.contains(QLatin1String("other")) && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    // A folder with a file to lose. For the link row it is what the root points to, and it must
    // come through untouched in every refused row.
    const QString target = m_temporary->filePath(QStringLiteral("target"));
    QVERIFY(makePrivateFolder(target));
    QVERIFY(TestSupport::writeFileContents(target + "/keep.txt", "kept"));
    if (kind.startsWith(QLatin1String("parent"))) {
        const QString parent = m_temporary->filePath(QStringLiteral("tmp"));
        QVERIFY(makePrivateFolder(parent));
        m_root = parent + QStringLiteral("/root");
        QVERIFY(makePrivateFolder(m_root));
        // The stray file shows later what a sweep did: it goes from a root that is used and stays
        // in one that is refused.
        QVERIFY(TestSupport::writeFileContents(m_root + "/stray", "stray"));
        const QByteArray native = QFile::encodeName(parent);
        if (kind.contains(QLatin1String("other")))
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
        // The last word is a mode only if it starts with a digit, so "parent other" changes the
        // owner and leaves the mode alone. Base 8 turns "1777" into the sticky bit plus all
        // permissions.
        if (const QString mode = kind.section(u' ', -1); mode.front().isDigit())
            QVERIFY(::chmod(native.constData(), mode_t(mode.toUInt(nullptr, 8))) == 0);
        if (reason.contains(QLatin1String("%1")))
            reason = reason.arg(parent);
    } else if (kind == "link") {
        QVERIFY(QFile::link(target, m_root));
    } else if (kind == "file") {
        QVERIFY(TestSupport::writeFileContents(m_root, "not a folder"));
    } else {
        QVERIFY(makePrivateFolder(m_root));
        QVERIFY(TestSupport::writeFileContents(m_root + "/stray", "stray"));
        if (kind == "other")
            QVERIFY(::chown(QFile::encodeName(m_root).constData(), 65534, 65534) == 0);
        else
            QVERIFY(::chmod(QFile::encodeName(m_root).constData(), mode_t(kind.toUInt(nullptr, 8))) == 0);
    }
    const QUrl root = QUrl::fromLocalFile(m_root);
    const QString cache = m_temporary->filePath(QStringLiteral("cache"));
    const QString fallback = cache + QStringLiteral("/Marlowen/work");

    const LogTail log;
    // With a fallback given, a refused root is no error: the workspace is made in the fallback,
    // and a warning gives the reason.
    const TempWorkspace workspace = TempWorkspace::create(root, QUrl::fromLocalFile(fallback));
    const QString madeIn = QFileInfo(workspace.url.toLocalFile()).absolutePath();
    QCOMPARE(TestSupport::fileContents(workspace.file(QStringLiteral(".pid")).toLocalFile()), ownPid());
    // Read before the calls below, so that only what this creation logged is compared.
    const QList<LogTail::Event> events = log.events();

    if (reason.isEmpty()) {
        // Ours, so only made private: used, and swept as before.
        QCOMPARE(madeIn, m_root);
        // For the 0755 and 0770 rows this shows that the root was tightened on use.
        QCOMPARE(modeOf(m_root), mode_t(0700));
        QVERIFY(!QFileInfo::exists(cache));
        QVERIFY(events.isEmpty());
        // The stray file is the one thing removed; the new workspace has a live marker and stays.
        QCOMPARE(TempWorkspace::removeStale(root), 1);
        QCOMPARE(entriesOf(m_root), QStringList{QFileInfo(workspace.url.toLocalFile()).fileName()});
        return;
    }
    // The fallback's missing parents are made along with it, and every one of them must be
    // private, not only the last.
    QCOMPARE(madeIn, fallback);
    for (const QString &folder : {cache, cache + QStringLiteral("/Marlowen"), fallback})
        QCOMPARE(modeOf(folder), mode_t(0700));
    const QString sentence = m_root + u' ' + reason;
    // The whole list is compared, so a second message or another level fails as well.
    QCOMPARE(events, (QList<LogTail::Event>{{AppLogger::Level::warning,
                                              QStringLiteral("The workspace root ") + sentence
                                                  + QStringLiteral("; builds use ") + fallback}}));

    // The root itself stays refused, with the folder and the reason in the error, and nothing in it
    // or behind it is touched.
    try {
        TempWorkspace::create(root);
        QFAIL("the root must be refused");
    } catch (const std::filesystem::filesystem_error &error) {
        QVERIFY2(QFile::decodeName(error.what()).contains(sentence), error.what());
    }
    // The sweep does not throw on a refused root; it reports 0 and deletes nothing, not even the
    // stray file.
    QCOMPARE(TempWorkspace::removeStale(root), 0);
    QCOMPARE(entriesOf(target), QStringList{QStringLiteral("keep.txt")});
    if (kind.contains(QLatin1String("other")) || kind.startsWith(QLatin1String("parent")))
        QCOMPARE(entriesOf(m_root), QStringList{QStringLiteral("stray")});
}

// A user who may rename any folder on the way can replace everything below it, so checking the
// root and its direct parent is not enough. Folders reached through a link count as well as the
// link itself.
void TempWorkspaceTest::everyFolderAboveTheRootIsChecked_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("change");
    // Why the root is refused, with %1 for the folder or link named; empty when the root is used.
    QTest::addColumn<QString>("reason");
    // The root is x/a/b/root, and one folder above it is changed.
    QTest::newRow("another user's folder three above") << "x" << "other" << "is inside %1, a folder of another user (uid 65534)";
    QTest::newRow("another user's folder two above") << "x/a" << "other" << "is inside %1, a folder of another user (uid 65534)";
    QTest::newRow("a folder three above anyone may write to")
        << "x" << "0777" << "is inside %1, which other users may write to without the sticky bit";
    QTest::newRow("a folder two above the group may write to")
        << "x/a" << "0770" << "is inside %1, which other users may write to without the sticky bit";
    QTest::newRow("a sticky folder two above anyone may write to") << "x/a" << "1777" << QString();
    QTest::newRow("another user's link on the way") << "x/a" << "other link" << "is inside %1, a link of another user (uid 65534)";
    QTest::newRow("our link into another user's folder")
        << "x/a" << "link into other" << "is inside %1, a folder of another user (uid 65534)";
    QTest::newRow("our link into a folder anyone may write to")
        << "x/a" << "link into open" << "is inside %1, which other users may write to without the sticky bit";
    QTest::newRow("our link to a private folder") << "x/a" << "link" << QString();
    QTest::newRow("our relative link to a private folder") << "x/a" << "relative link" << QString();
}

void TempWorkspaceTest::everyFolderAboveTheRootIsChecked()
{
    QFETCH(QString, folder);
    QFETCH(QString, change);
    QFETCH(QString, reason);
    if (change.contains(QLatin1String("other")) && ::geteuid() != 0)
        QSKIP("only root can give a folder or a link to another user");
    const QString changed = m_temporary->filePath(folder);
    const QString root = m_temporary->filePath(QStringLiteral("x/a/b/root"));
    // Makes only the folders above the changed one, because the changed one may have to be a link.
    QVERIFY(QDir().mkpath(QFileInfo(changed).path()));
    // A link's target: a private folder of ours, or one inside a folder that others may rename in.
    QString named = changed;
    if (change.contains(QLatin1String("link"))) {
        QString target = m_temporary->filePath(QStringLiteral("elsewhere"));
        // The leading space tells "link into other" from "other link": in the first the target's
        // folder is foreign, in the second the link itself.
        if (change.endsWith(QLatin1String(" other")) || change.endsWith(QLatin1String(" open"))) {
            named = m_temporary->filePath(QStringLiteral("theirs"));
            QVERIFY(makePrivateFolder(named));
            target = named + QStringLiteral("/target");
        }
        QVERIFY(makePrivateFolder(target));
        // A relative target is resolved from the folder that holds the link. For x/a it becomes
        // "../elsewhere", so the check has to resolve it from x and not from the current folder.
        const QString linked = change.startsWith(QLatin1String("relative")) ? QDir(QFileInfo(changed).path()).relativeFilePath(target) : target;
        QVERIFY(QFile::link(linked, changed));
        // lchown changes the link; chown would give away the folder it points to.
        if (change == "other link")
            QVERIFY(::lchown(QFile::encodeName(changed).constData(), 65534, 65534) == 0);
    }
    // Follows the link if there is one, so b/root is then made inside the target.
    QVERIFY(QDir().mkpath(root));
    // mkpath applies the umask, so the root's own mode is set here. Only the folder above it can
    // then be the reason for a refusal.
    QVERIFY(::chmod(QFile::encodeName(root).constData(), 0700) == 0);
    QVERIFY(TestSupport::writeFileContents(root + "/stray", "stray"));
    // In the "into" rows the folder around the target is changed, which appears nowhere in the
    // root's path. It is also the folder that the message has to name.
    const QByteArray native = QFile::encodeName(change.contains(QLatin1String("into")) ? named : changed);
    if (change == "other" || change == "link into other")
        QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    else if (change == "link into open")
        QVERIFY(::chmod(native.constData(), 0777) == 0);
    else if (change.front().isDigit())
        QVERIFY(::chmod(native.constData(), mode_t(change.toUInt(nullptr, 8))) == 0);

    const QUrl rootURL = QUrl::fromLocalFile(root);
    if (reason.isEmpty()) {
        const TempWorkspace workspace = TempWorkspace::create(rootURL);
        QCOMPARE(QFileInfo(workspace.url.toLocalFile()).absolutePath(), root);
        QCOMPARE(TestSupport::fileContents(workspace.file(QStringLiteral(".pid")).toLocalFile()), ownPid());
        // One entry goes, the stray file, so the sweep accepts the same path as the creation.
        QCOMPARE(TempWorkspace::removeStale(rootURL), 1);
        QCOMPARE(entriesOf(root), QStringList{QFileInfo(workspace.url.toLocalFile()).fileName()});
        return;
    }
    // The message starts with the root and then names the folder at fault, which may lie several
    // levels higher or behind a link.
    const QString sentence = root + u' ' + reason.arg(named);
    try {
        TempWorkspace::create(rootURL);
        QFAIL("the root must be refused");
    } catch (const std::filesystem::filesystem_error &error) {
        QVERIFY2(QFile::decodeName(error.what()).contains(sentence), error.what());
    }
    const QString fallback = m_temporary->filePath(QStringLiteral("cache/Marlowen/work"));
    const LogTail log;
    const TempWorkspace workspace = TempWorkspace::create(rootURL, QUrl::fromLocalFile(fallback));
    QCOMPARE(QFileInfo(workspace.url.toLocalFile()).absolutePath(), fallback);
    QCOMPARE(log.events(), (QList<LogTail::Event>{{AppLogger::Level::warning, QStringLiteral("The workspace root ") + sentence
                                                                                  + QStringLiteral("; builds use ") + fallback}}));
    QCOMPARE(TempWorkspace::removeStale(rootURL), 0);
    QCOMPARE(entriesOf(root), QStringList{QStringLiteral("stray")});
}

void TempWorkspaceTest::noUsableRootSaysWhichFoldersAndWhy()
{
    // Both places are made unusable for different reasons, so a mix-up of reasons would show. The
    // order has to be the root first, then the fallback.
    QVERIFY(TestSupport::writeFileContents(m_root, "not a folder"));
    const QString target = m_temporary->filePath(QStringLiteral("target"));
    QVERIFY(makePrivateFolder(target));
    const QString fallback = m_temporary->filePath(QStringLiteral("work"));
    QVERIFY(QFile::link(target, fallback));

    try {
        TempWorkspace::create(QUrl::fromLocalFile(m_root), QUrl::fromLocalFile(fallback));
        QFAIL("neither root may be used");
    } catch (const TempWorkspace::NoRootError &error) {
        const QStringList reasons = {m_root + QStringLiteral(" is not a folder"), fallback + QStringLiteral(" is a link")};
        QCOMPARE(error.reasons(), reasons);
        // Each folder and why once, and no error code repeated after them.
        QCOMPARE(QFile::decodeName(error.what()),
                 QStringLiteral("No working folder could be made: ") + reasons.join(QStringLiteral("; ")));
    }
    // Neither the folder behind the link nor the plain file may have been changed by the attempt.
    QCOMPARE(entriesOf(target), QStringList());
    QCOMPARE(TestSupport::fileContents(m_root), QByteArray("not a folder"));
}

// A cache folder that others may write to, as Qt makes it under a umask of 000: the private root in
// it is refused and nothing is made there, for a workspace or for a file without a name.
void TempWorkspaceTest::aPrivateRootInACacheFolderOpenToOthersIsRefused()
{
    QVERIFY(TestSupport::writeFileContents(m_root, "not a folder"));
    const QString cache = m_temporary->filePath(QStringLiteral("cache"));
    QVERIFY(makePrivateFolder(cache));
    // Set afterwards with chmod, because the umask would take bits from a mode given to mkdir.
    QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
    const QString fallback = cache + QStringLiteral("/Marlowen/work");

    try {
        TempWorkspace::create(QUrl::fromLocalFile(m_root), QUrl::fromLocalFile(fallback));
        QFAIL("neither root may be used");
    } catch (const TempWorkspace::NoRootError &error) {
        QCOMPARE(error.reasons(), (QStringList{m_root + QStringLiteral(" is not a folder"),
                                               fallback + QStringLiteral(" is inside ") + cache
                                                   + QStringLiteral(", which other users may write to without the sticky bit")}));
    }
    // The second half opens the private root without creating a workspace. That function takes no
    // path, so the folder is passed through the environment.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // The result is kept in a flag and checked after the variable is restored; a failed check
    // inside the try block could return before that.
    bool refused = false;
    try {
        TempWorkspace::openPrivateRoot();
    } catch (const std::filesystem::filesystem_error &error) {
        refused = QFile::decodeName(error.what()).contains(fallback + QStringLiteral(" is inside ") + cache);
    }
    qputenv("XDG_CACHE_HOME", saved);
    QVERIFY(refused);
    // Not even the first folder below the cache may be made: the check comes before any creation.
    QCOMPARE(entriesOf(cache), QStringList());
}

// A marker keeps its folder only if it is a positive number that fits a process id, with nothing
// around it but an optional plus sign, and that process lives. The refused rows matter because
// kill() gives zero and negative ids a meaning of their own.
void TempWorkspaceTest::sweepKeepsOnlyLiveMarkers_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("stays");

    const qint64 dead = deadPid();
    QVERIFY(dead > 0);
    // Signal 0 sends nothing and only asks whether the process exists. This confirms that the id
    // is really free.
    QVERIFY(::kill(pid_t(dead), 0) != 0);

    QTest::newRow("this process") << ownPid() << true;
    QTest::newRow("this process with a plus sign") << "+" + ownPid() << true;
    // A placeholder: the process has to run during its own row, so the test starts it and puts in
    // the real id.
    QTest::newRow("another live process") << QByteArray("child") << true;
    QTest::newRow("dead process") << QByteArray::number(dead) << false;
    // kill(0, 0) succeeds for the caller's own process group, so without a range check this folder
    // would stay for good.
    QTest::newRow("zero, a process group for kill()") << QByteArray("0") << false;
    QTest::newRow("minus one, every process for kill()") << QByteArray("-1") << false;
    QTest::newRow("negative group of this process") << "-" + QByteArray::number(qint64(::getpgrp())) << false;
    QTest::newRow("not a number") << QByteArray("abc") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("trailing line break") << ownPid() + "\n" << false;
    QTest::newRow("leading space") << " " + ownPid() << false;
    QTest::newRow("sign only") << QByteArray("+") << false;
    // 2^31, one more than a signed 32-bit number holds.
    QTest::newRow("past 32 bits") << QByteArray("2147483648") << false;
    // Adding 2^32 leaves the lower 32 bits as they are. Cut down to a 32-bit id, the number would
    // be this very process and keep the folder; it must be refused before any such cut.
    const qint64 wrapped = qint64(::getpid()) + (qint64(1) << 32);
    QTest::newRow("wraps to this process in 64 bits") << QByteArray::number(wrapped) << false;
    QTest::newRow("no marker") << QByteArray() << false;
}

void TempWorkspaceTest::sweepKeepsOnlyLiveMarkers()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, stays);

    if (marker == "child") {
        m_child = std::make_unique<QProcess>();
        m_child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(m_child->waitForStarted());
        marker = QByteArray::number(m_child->processId());
    }
    QVERIFY(makePrivateFolder(m_root));
    // Any name in the form of a workspace's own will do; only the marker differs between rows.
    const QString folder = m_root + "/6F3E0C2A-1B7D-4E55-9A0B-3C2D1E0F4A5B";
    QVERIFY(QDir().mkpath(folder + "/inside"));
    QVERIFY(TestSupport::writeFileContents(folder + "/inside/audio.m4a", "audio"));
    // Decided by the row's name, because a null QByteArray equals an empty one and could not tell
    // "no marker" from "empty".
    if (QLatin1StringView(QTest::currentDataTag()) != "no marker")
        QVERIFY(TestSupport::writeFileContents(folder + "/.pid", marker));

    QCOMPARE(TempWorkspace::removeStale(QUrl::fromLocalFile(m_root)), stays ? 0 : 1);
    QCOMPARE(QFileInfo::exists(folder), stays);
    // The sweep empties the root but leaves the folder itself in place.
    QVERIFY(QFileInfo(m_root).isDir());
}

void TempWorkspaceTest::sweepRemovesStrayFilesAndLinksButNotTheirTargets()
{
    const TempWorkspace own = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    const TempWorkspace stale = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    // Without its marker the second workspace counts as abandoned, although the process that made
    // it is alive.
    QVERIFY(QFile::remove(stale.file(QStringLiteral(".pid")).toLocalFile()));
    QVERIFY(TestSupport::writeFileContents(m_root + "/stray.txt", "stray"));
    QVERIFY(TestSupport::writeFileContents(m_root + "/.hidden", "hidden"));

    // A folder elsewhere, reached through a link in the root: the link is stale, and deleting it must
    // not reach into the folder.
    const QString outside = m_temporary->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside + "/sub"));
    QVERIFY(TestSupport::writeFileContents(outside + "/precious.txt", "precious"));
    QVERIFY(TestSupport::writeFileContents(outside + "/sub/more.txt", "more"));
    // A marker that is not valid, so that the linked folder looks stale even to a sweep that
    // follows the link. Only by not following it does the folder survive.
    QVERIFY(TestSupport::writeFileContents(outside + "/.pid", "abc"));
    QVERIFY(QFile::link(outside, m_root + "/linked"));
    QVERIFY(QFile::link(m_temporary->filePath(QStringLiteral("nowhere")), m_root + "/dangling"));

    // The five are the stale workspace, stray.txt, .hidden and the two links, each counted once
    // however much a folder holds.
    QCOMPARE(TempWorkspace::removeStale(QUrl::fromLocalFile(m_root)), 5);
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(own.url.toLocalFile()).fileName()});
    QCOMPARE(TestSupport::fileContents(outside + "/precious.txt"), QByteArray("precious"));
    QCOMPARE(TestSupport::fileContents(outside + "/sub/more.txt"), QByteArray("more"));
    QCOMPARE(TestSupport::fileContents(outside + "/.pid"), QByteArray("abc"));
}

void TempWorkspaceTest::sweepWithoutRootCreatesNothing()
{
    QCOMPARE(TempWorkspace::removeStale(QUrl::fromLocalFile(m_root)), 0);
    QVERIFY(!QFileInfo::exists(m_root));
}

void TempWorkspaceTest::sweepGoesOnPastAnUndeletableFolder()
{
    if (::geteuid() == 0)
        QSKIP("root may delete anything");
    const TempWorkspace locked = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    const TempWorkspace stale = TempWorkspace::create(QUrl::fromLocalFile(m_root));
    // Both markers are spoiled, so both folders are due to go. What separates them is the mode set
    // below.
    for (const TempWorkspace &workspace : {locked, stale})
        QVERIFY(TestSupport::writeFileContents(workspace.file(QStringLiteral(".pid")).toLocalFile(), "abc"));
    QVERIFY(TestSupport::writeFileContents(locked.file(QStringLiteral("audio.m4a")).toLocalFile(), "audio"));
    // Without write permission on the folder its entries cannot be deleted. This has to come after
    // the writes above, and cleanup gives the permission back.
    QVERIFY(::chmod(QFile::encodeName(locked.url.toLocalFile()).constData(), 0500) == 0);

    // One folder is counted, not two: a failed deletion is neither counted nor allowed to stop the
    // sweep.
    QCOMPARE(TempWorkspace::removeStale(QUrl::fromLocalFile(m_root)), 1);
    QVERIFY(QFileInfo::exists(locked.url.toLocalFile()));
    QVERIFY(!QFileInfo::exists(stale.url.toLocalFile()));
}

void TempWorkspaceTest::sweepDuringACreationSparesTheNewWorkspace()
{
    const QUrl root = QUrl::fromLocalFile(m_root);
    const TempWorkspace stale = TempWorkspace::create(root);
    QVERIFY(QFile::remove(stale.file(QStringLiteral(".pid")).toLocalFile()));

    int swept = -1;
    // The callback runs when the new folder exists but has no marker yet, the moment when a sweep
    // could take it for an abandoned one.
    const TempWorkspace created = TempWorkspaceTestAccess::create(root, [&] { swept = TempWorkspace::removeStale(root); });
    // The start value -1 would show that the callback never ran. The 1 is the stale workspace
    // alone.
    QCOMPARE(swept, 1);
    QVERIFY(!QFileInfo::exists(stale.url.toLocalFile()));
    QCOMPARE(TestSupport::fileContents(created.file(QStringLiteral(".pid")).toLocalFile()), ownPid());
    // The new workspace is the single entry, under its final name.
    QCOMPARE(entriesOf(m_root), QStringList{QFileInfo(created.url.toLocalFile()).fileName()});
}

// Until the marker is written, the folder's name carries the process id, after the prefix and
// before the unique part. It is judged as strictly as a marker.
void TempWorkspaceTest::sweepJudgesUnfinishedWorkspacesByTheirName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("stays");
    const QByteArray uuid = "-6F3E0C2A-1B7D-4E55-9A0B-3C2D1E0F4A5B";
    const qint64 dead = deadPid();
    QVERIFY(dead > 0);
    QTest::newRow("made by this process") << ".creating-" + ownPid() + uuid << true;
    QTest::newRow("made by a process that died") << ".creating-" + QByteArray::number(dead) + uuid << false;
    QTest::newRow("no process id") << ".creating-" + uuid << false;
    QTest::newRow("nothing after the prefix") << QByteArray(".creating-") << false;
    // The id reads as -1, which kill() would take for every process; such a folder must not be
    // kept.
    QTest::newRow("a process group") << ".creating--1" + uuid << false;
}

void TempWorkspaceTest::sweepJudgesUnfinishedWorkspacesByTheirName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, stays);
    QVERIFY(makePrivateFolder(m_root));
    const QString folder = m_root + u'/' + QString::fromLatin1(name);
    QVERIFY(makePrivateFolder(folder));
    // There is content but no .pid file, so the name alone can decide.
    QVERIFY(TestSupport::writeFileContents(folder + "/audio.m4a", "audio"));

    QCOMPARE(TempWorkspace::removeStale(QUrl::fromLocalFile(m_root)), stays ? 0 : 1);
    QCOMPARE(QFileInfo::exists(folder), stays);
}

void TempWorkspaceTest::rootSwappedForALinkAfterItsCheckSteersNothing()
{
    const QUrl root = QUrl::fromLocalFile(m_root);
    const TempWorkspace stale = TempWorkspace::create(root);
    QVERIFY(QFile::remove(stale.file(QStringLiteral(".pid")).toLocalFile()));
    const QString victim = m_temporary->filePath(QStringLiteral("victim"));
    QVERIFY(makePrivateFolder(victim));
    QVERIFY(TestSupport::writeFileContents(victim + "/precious.txt", "precious"));
    const QString moved = m_temporary->filePath(QStringLiteral("moved"));

    // The callback runs once the sweep has opened and checked the root. The swap then puts a link
    // to the victim where the root was, as another process could between check and use.
    const int removed = TempWorkspaceTestAccess::removeStale(root, [&] {
        QVERIFY(QFile::rename(m_root, moved));
        QVERIFY(QFile::link(victim, m_root));
    });
    // The stale workspace is deleted from the folder that was opened, now at its new place; the
    // victim behind the link loses nothing.
    QCOMPARE(removed, 1);
    QCOMPARE(TestSupport::fileContents(victim + "/precious.txt"), QByteArray("precious"));
    QCOMPARE(entriesOf(moved), QStringList());
}

void TempWorkspaceTest::temporaryFolderThatIsAnotherUsersLinkIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a link to another user");
    const QString target = m_temporary->filePath(QStringLiteral("target"));
    QVERIFY(makePrivateFolder(target));
    const QString link = m_temporary->filePath(QStringLiteral("tmp"));
    QVERIFY(QFile::link(target, link));
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(link));
    // Taken while the variable points to the link. Restoring it comes next, so that the checks
    // below cannot leave it changed.
    const QUrl root = TempWorkspace::root();
    qputenv("TMPDIR", saved);
    QCOMPARE(root, QUrl::fromLocalFile(link + QStringLiteral("/Marlowen-0")));

    // A link of our own is followed.
    const TempWorkspace workspace = TempWorkspace::create(root);
    QVERIFY(QFileInfo::exists(target + "/Marlowen-0/" + QFileInfo(workspace.url.toLocalFile()).fileName()));
    // Without a marker the workspace would be swept if the root were accepted. The 0 below
    // therefore shows a refusal and not a lack of stale folders.
    QVERIFY(QFile::remove(workspace.file(QStringLiteral(".pid")).toLocalFile()));

    // Changes the owner of the link only; its target stays ours. The same path that has just
    // worked must now be refused.
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    QVERIFY_THROWS_EXCEPTION(std::filesystem::filesystem_error, TempWorkspace::create(root));
    QCOMPARE(TempWorkspace::removeStale(root), 0);
    QCOMPARE(entriesOf(target + "/Marlowen-0"), QStringList{QFileInfo(workspace.url.toLocalFile()).fileName()});
}

void TempWorkspaceTest::markerThatCannotBeWrittenLeavesNoFolder()
{
    QVERIFY(makePrivateFolder(m_root));
    // No file may grow: the marker's write fails as on a full disk.
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG instead,
    // which create can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = saved;
    // Only the soft limit is lowered. A process without privileges may raise it again up to the
    // hard limit, but could not restore a lowered hard limit.
    none.rlim_cur = 0;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &none) == 0);
    // The outcome is only noted here. The limit and the signal handler have to be restored before
    // a check can fail and return, or every later write in this process would fail too.
    bool threw = false;
    try {
        TempWorkspace::create(QUrl::fromLocalFile(m_root));
    } catch (const std::filesystem::filesystem_error &error) {
        threw = error.code().value() == EFBIG;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(threw);
    // The folder made before the failed write must be gone, under its temporary name as well.
    QCOMPARE(entriesOf(m_root), QStringList());
}

QTEST_GUILESS_MAIN(TempWorkspaceTest)
#include "TempWorkspaceTest.moc"

#include "EditingFakes.h"

#include "entry/AppDelegate.h"
#include "LogTail.h"
#include "ScratchPreferences.h"
#include "entry/SingleInstance.h"
#include "support/SupportStore.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QtEndian>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// What a later start of the application does with its arguments: this program started again with
// "--second" and the arguments.
int runSecond(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(2);
    SingleInstance instance;
    return instance.handOffOrListen(SingleInstance::openArguments(arguments, QDir::currentPath())) ? 0 : 1;
}

// Leaves a socket file at `path` that nobody listens on, as a process that died does.
bool leaveDeadSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (descriptor < 0 || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::copy(native.cbegin(), native.cend(), address.sun_path);
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound && QFileInfo::exists(path);
}

// Holds the start-up lock of the folder given and never lets go, as a start that hangs does.
int holdLock(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QLockFile lock(QString::fromLocal8Bit(argv[2]));
    if (!lock.tryLock(0))
        return 1;
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "locked\n", 7);
    ::sleep(120);
    return 0;
}

// A message as a later start sends it: its length, then the bytes.
QByteArray framed(const QByteArray &message)
{
    return TestSupport::be32(quint32(message.size())) + message;
}

QByteArray message(const QStringList &arguments)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << arguments;
    return bytes;
}

// Lowers this process's descriptor limit so that exactly one descriptor is left, and puts it back.
class DescriptorsUsedUp
{
public:
    DescriptorsUsedUp()
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        int highest = 0;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(highest + 32);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return;
        m_lowered = true;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_fillers.append(fd);
        if (!m_fillers.isEmpty())
            ::close(m_fillers.takeLast());
    }
    ~DescriptorsUsedUp()
    {
        for (const int fd : std::as_const(m_fillers))
            ::close(fd);
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool isValid() const { return m_lowered && !m_fillers.isEmpty(); }

private:
    rlimit m_saved{};
    bool m_lowered = false;
    QList<int> m_fillers;
};

const uid_t otherUser = 65534;

// A socket at `path` that another user listens on: bound here, then listening as `otherUser`, so
// that its peer credentials are that user's. Counts the bytes anyone sends it into `report`.
pid_t listenAsOtherUser(const QByteArray &path, int report)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::copy(path.cbegin(), path.cend(), address.sun_path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::setresgid(otherUser, otherUser, otherUser) != 0 || ::setresuid(otherUser, otherUser, otherUser) != 0
        || ::listen(listener, 4) != 0)
        ::_exit(1);
    if (::write(report, "L", 1) != 1)
        ::_exit(1);
    const int connection = ::accept(listener, nullptr, nullptr);
    char bytes[256];
    while (connection >= 0 && ::read(connection, bytes, sizeof bytes) > 0) {
        if (::write(report, "B", 1) != 1)
            ::_exit(1);
    }
    ::_exit(0);
}

// Sets XDG_RUNTIME_DIR for this test and the starts it runs, and puts it back afterwards.
class RuntimeFolder
{
public:
    explicit RuntimeFolder(const QString &path) : m_old(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path)); }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_old); }

private:
    QByteArray m_old;
};

// A running application as far as later starts reach it: a first instance listening, whose received
// arguments go to the delegate of a real state, as the application's entry connects them.
struct RunningInstance
{
    EditingFakes::Environment fakes;
    std::unique_ptr<AppState> state;
    ScratchPreferences preferences;
    std::unique_ptr<SupportStore> support;
    AppDelegate delegate;
    SingleInstance first;
    QFuture<void> imported;

    RunningInstance()
    {
        fakes.settings->sort = false;
        state = std::make_unique<AppState>(fakes.make());
        support = std::make_unique<SupportStore>(SupportStore::Channel::stripe, preferences);
        delegate.attach(state.get(), support.get());
        QObject::connect(&first, &SingleInstance::received, &first,
                         [this](const QStringList &arguments) { imported = delegate.open(arguments); });
    }

    // The local paths of the book's chapters, in order.
    QStringList added() const
    {
        QStringList paths;
        for (const Chapter &chapter : state->book().chapters)
            paths.append(chapter.sourceURL.toLocalFile());
        return paths;
    }
};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

private Q_SLOTS:
    void openArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative path") << "a.mp3" << "<folder>/a.mp3";
        QTest::newRow("dot segments") << "./sub/../b.mp3" << "<folder>/b.mp3";
        QTest::newRow("absolute path") << "/books/c.mp3" << "/books/c.mp3";
        QTest::newRow("file URL") << "file:///books/d.mp3" << "file:///books/d.mp3";
        QTest::newRow("own link") << "marlowen://supported" << "marlowen://supported";
        QTest::newRow("name with a colon, no such file") << "track:2.mp3" << "track:2.mp3";
        QTest::newRow("name with a colon, an existing file") << "track:1.mp3" << "<folder>/track:1.mp3";
    }

    void openArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QVERIFY(TestSupport::writeFileContents(m_folder.filePath(QStringLiteral("track:1.mp3")), "audio"));
        expected.replace(QStringLiteral("<folder>"), m_folder.path());
        QCOMPARE(SingleInstance::openArguments({argument}, m_folder.path()), QStringList({expected}));
    }

    void aSecondStartHandsItsFilesToTheFirst_data()
    {
        QTest::addColumn<bool>("deadSocket");
        QTest::addColumn<int>("runtimeLength");
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("fresh") << false << 0 << true;
        QTest::newRow("socket left by a dead process") << true << 0 << true;
        QTest::newRow("runtime folder too long for a socket name") << false << 115 << false;
        // The socket path in the runtime folder filling the address to its last byte, and leaving
        // one, two and three bytes to spare.
        const int tail = int(QStringLiteral("/marlowen-%1/socket").arg(::geteuid()).size());
        for (const int length : {107, 106, 105, 104})
            QTest::addRow("socket path of %d bytes", length) << false << length - tail << (length < 107);
    }

    void aSecondStartHandsItsFilesToTheFirst()
    {
        QFETCH(bool, deadSocket);
        QFETCH(int, runtimeLength);
        QFETCH(bool, inRuntime);
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtimeLength > 0) {
            runtime = m_folder.path() + u'/';
            runtime += QString(runtimeLength - runtime.size(), u'r');
            QVERIFY(QDir().mkpath(runtime));
        }
        const RuntimeFolder environment(runtime);
        const QString path = SingleInstance::socketPath();
        QVERIFY2(size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path), qPrintable(path));
        QCOMPARE(path.startsWith(runtime + QStringLiteral("/marlowen-")), inRuntime);
        QVERIFY(SingleInstance::privateFolder());
        QFile::remove(path);
        if (deadSocket)
            QVERIFY(leaveDeadSocket(path));

        RunningInstance running;
        QVERIFY(!running.first.handOffOrListen({}));
        QSignalSpy received(&running.first, &SingleInstance::received);

        const QString books = m_folder.filePath(QStringLiteral("books"));
        QVERIFY(QDir().mkpath(books + QStringLiteral("/Part 2")));
        for (const QString &name : {QStringLiteral("z.mp3"), QStringLiteral("Part 2/a.mp3")})
            QVERIFY(TestSupport::writeFileContents(books + u'/' + name, "audio"));
        QProcess second;
        second.setWorkingDirectory(books);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--second"), QStringLiteral("z.mp3"), QStringLiteral("Part 2/a.mp3")});
        QVERIFY(received.wait(60000));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(),
                 QStringList({books + QStringLiteral("/z.mp3"), books + QStringLiteral("/Part 2/a.mp3")}));

        QVERIFY(waitFor(running.imported));
        QCOMPARE(running.added(), QStringList({books + QStringLiteral("/z.mp3"), books + QStringLiteral("/Part 2/a.mp3")}));
    }

    // Where the folder cannot be trusted the start opens its own window: it never hands its files
    // to a socket there, nor listens where others could read what later starts send.
    void aFolderThatIsNotPrivateIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link") << "link" << "not a folder";
        QTest::newRow("open to others") << "mode" << "open to other users";
        QTest::newRow("another user's") << "owner" << "owned by another user";
    }

    void aFolderThatIsNotPrivateIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == QLatin1String("owner") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir runtime;
        const RuntimeFolder environment(runtime.path());
        const QString folder = runtime.filePath(QStringLiteral("marlowen-%1").arg(::geteuid()));
        const QByteArray native = QFile::encodeName(folder);
        if (kind == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(runtime.filePath(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(runtime.filePath(QStringLiteral("elsewhere")), folder));
        } else {
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            if (kind == QLatin1String("mode"))
                QCOMPARE(::chmod(native.constData(), 0777), 0);
            else
                QCOMPARE(::chown(native.constData(), otherUser, otherUser), 0);
        }
        QString why;
        QVERIFY(!SingleInstance::privateFolder(&why));
        QCOMPARE(why, folder + QStringLiteral(": ") + reason);

        const LogTail log;
        SingleInstance start;
        QVERIFY(!start.handOffOrListen({QStringLiteral("/books/a.mp3")}));
        QVERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
        QVERIFY2(log.has(QStringLiteral("Starting without single instance"), {why}), qPrintable(logSince(log)));
    }

    // The listener's credentials are checked before anything is sent.
    void anotherUsersListenerGetsNothing()
    {
        if (::geteuid() != 0)
            QSKIP("only root can listen as another user");
        QTemporaryDir runtime;
        const RuntimeFolder environment(runtime.path());
        QVERIFY(SingleInstance::privateFolder());
        int report[2];
        QCOMPARE(::pipe(report), 0);
        const pid_t listener = listenAsOtherUser(QFile::encodeName(SingleInstance::socketPath()), report[1]);
        ::close(report[1]);
        char mark = 0;
        QCOMPARE(::read(report[0], &mark, 1), ssize_t(1));
        QCOMPARE(mark, 'L');

        SingleInstance start;
        QVERIFY(!start.handOffOrListen({QStringLiteral("/books/private.mp3")}));
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
        QByteArray received;
        while (::read(report[0], &mark, 1) == 1)
            received.append(mark);
        ::close(report[0]);
        QCOMPARE(received, QByteArray());
    }

    // A start that never lets go of the lock delays a later one by a bounded wait, no more.
    void aLockHeldForeverIsWaitedForWithABound()
    {
        QVERIFY(SingleInstance::privateFolder());
        const QString lockPath = QFileInfo(SingleInstance::socketPath()).path() + QStringLiteral("/lock");
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-lock"), lockPath});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAll(), QByteArray("locked\n"));

        const LogTail log;
        SingleInstance start;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!start.handOffOrListen({}));
        QVERIFY(timer.elapsed() >= SingleInstance::lockWaitMilliseconds);
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(log.has(QStringLiteral("Starting without single instance"), {lockPath}), qPrintable(logSince(log)));
    }

    // A message that names one folder over and over scans it once.
    void repeatedPathsAreHandedOnOnce()
    {
        QFile::remove(SingleInstance::socketPath());
        SingleInstance first;
        QVERIFY(!first.handOffOrListen({}));
        QSignalSpy received(&first, &SingleInstance::received);
        const QString folder = m_folder.filePath(QStringLiteral("books"));
        QStringList arguments;
        for (int i = 0; i < 5000; ++i)
            arguments.append(i % 3 == 0 ? folder : i % 3 == 1 ? folder + u'/' : folder + QStringLiteral("/./"));
        arguments.append(QStringLiteral("marlowen://supported"));
        arguments.append(QStringLiteral("marlowen://supported"));
        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(framed(message(arguments)));
        QVERIFY(received.wait(20000));
        QCOMPARE(received.first().first().toStringList(), QStringList({folder, QStringLiteral("marlowen://supported")}));
    }

    // A start whose message is not answered within its bound opens a window of its own, and leaves
    // the socket to the process that holds it: that one is alive, only too busy to answer.
    void aStartThatGetsNoAnswerOpensItsOwnWindow()
    {
        QVERIFY(SingleInstance::privateFolder());
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
        ::unlink(path.constData());
        const int busy = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::copy(path.cbegin(), path.cend(), address.sun_path);
        QCOMPARE(::bind(busy, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(busy, 4), 0);
        struct stat bound{};
        QCOMPARE(::stat(path.constData(), &bound), 0);

        const LogTail log;
        SingleInstance second;
        QVERIFY(!second.handOffOrListen({QStringLiteral("/books/a.mp3")}));
        struct stat after{};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_ino, bound.st_ino);
        ::close(busy);
        QVERIFY2(log.has(QStringLiteral("Starting without single instance"), {QString::fromLocal8Bit(path)}),
                 qPrintable(logSince(log)));
    }

    // Out of descriptors, the listener cannot take a waiting start: it drops that one connection,
    // says so once, and goes on listening where later starts look for it.
    void aListenerOutOfDescriptorsGoesOn()
    {
        QFile::remove(SingleInstance::socketPath());
        SingleInstance first;
        QVERIFY(!first.handOffOrListen({}));
        QSignalSpy received(&first, &SingleInstance::received);
        // The journal's socket is open before the descriptors run out.
        AppLogger::shared().info(QStringLiteral("descriptors run out next"));
        AppLogger::shared().flush();
        const LogTail log;
        {
            const DescriptorsUsedUp limit;
            QVERIFY(limit.isValid());
            for (int attempt = 0; attempt < 2; ++attempt) {
                // The client takes the one descriptor left; the listener finds none for its side.
                QLocalSocket client;
                client.connectToServer(SingleInstance::socketPath());
                QVERIFY(client.waitForConnected(5000));
                QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 20000);
            }
        }
        QVERIFY(QFileInfo::exists(SingleInstance::socketPath()));
        QCOMPARE(log.count(QStringLiteral("Cannot take a later start")), 1);

        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(framed(message({QStringLiteral("/books/after.mp3")})));
        QVERIFY(received.wait(20000));
        QCOMPARE(received.first().first().toStringList(), QStringList({QStringLiteral("/books/after.mp3")}));
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.readAll(), QByteArray("\n"));
    }

    // The system reads a path only up to a NUL: one handed over is left out, and the log says so.
    void aPathWithANulHandedOverIsLeftOutAndLogged()
    {
        QFile::remove(SingleInstance::socketPath());
        RunningInstance running;
        QVERIFY(!running.first.handOffOrListen({}));
        QSignalSpy received(&running.first, &SingleInstance::received);

        const QString books = m_folder.filePath(QStringLiteral("nul"));
        QVERIFY(QDir().mkpath(books));
        QVERIFY(TestSupport::writeFileContents(books + QStringLiteral("/z.mp3"), "audio"));
        // A later start sends whole paths; any other process of this user may send anything.
        const QString withNul = QStringLiteral("z.mp3") + QChar(0) + QStringLiteral("/etc/passwd");
        const LogTail log;
        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(framed(message({withNul, books + QStringLiteral("/z.mp3")})));
        QVERIFY(received.wait(20000));
        QVERIFY(waitFor(running.imported));
        QCOMPARE(running.added(), QStringList({books + QStringLiteral("/z.mp3")}));
        const QString logged = log.text();
        QVERIFY2(logged.contains(QStringLiteral("Cannot import z.mp3\\x00/etc/passwd")), qPrintable(logged));
    }

    void aClientSendingTooMuchIsDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QByteArray length(4, '\0');
        qToBigEndian<quint32>(quint32(SingleInstance::maxMessageSize + 1), length.data());
        QTest::newRow("length past the bound") << length + QByteArray(1 << 20, 'x');
        QTest::newRow("two gigabytes announced") << QByteArray::fromHex("7fffffff") + QByteArray(1 << 20, 'x');
        QTest::newRow("count past the bytes") << QByteArray::fromHex("000000047fffffff");
        // Each empty text costs its four-byte length.
        const quint32 count = SingleInstance::maxArguments + 1;
        QTest::newRow("more files than a start may name") << framed(TestSupport::be32(count) + QByteArray(qsizetype(count) * 4, '\0'));
    }

    void aClientSendingTooMuchIsDropped()
    {
        QFETCH(QByteArray, message);
        QFile::remove(SingleInstance::socketPath());
        SingleInstance first;
        QVERIFY(!first.handOffOrListen({}));
        QSignalSpy received(&first, &SingleInstance::received);
        QLocalSocket client;
        client.connectToServer(SingleInstance::socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(message);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 20000);
        QCOMPARE(received.count(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--second") == 0)
        return runSecond(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argc, argv);
    QCoreApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SingleInstanceTest.moc"

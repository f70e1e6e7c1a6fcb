/*
 * Checks that a second start of the program passes its file arguments to the first, which imports
 * them. The executable plays both parts: the test process listens as the first instance, then
 * starts itself again with "--second", and main() sends that run to runSecond(). The arguments
 * travel from the second process over the socket to the received signal, on to AppDelegate::open()
 * and into the book's chapters. A separate table covers how arguments are turned into full paths.
 */
#include "EditingFakes.h"

#include "AppDelegate.h"
#include "Preferences.h"
#include "SingleInstance.h"
#include "support/SupportStore.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace EditingFakes;
using AppFakes::waitFor;

namespace {

// What a later start of the application does with its arguments: this program started again with
// "--second" and the arguments.
int runSecond(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Drops the program's path and "--second", leaving only the files.
    QStringList arguments = application.arguments().mid(2);
    SingleInstance instance;
    // Exit code 0 means that the arguments were handed over, 1 that they were not; the test reads
    // it from the process.
    return instance.handOffOrListen(SingleInstance::openArguments(arguments, QDir::currentPath())) ? 0 : 1;
}

// Leaves a socket file at `path` that nobody listens on, as a process that died does.
bool leaveDeadSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The name must be shorter than sun_path, so that a zero byte from the cleared address still
    // ends it.
    if (descriptor < 0 || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::copy(native.cbegin(), native.cend(), address.sun_path);
    // bind() creates the socket file and close() does not remove it. Since listen() is never
    // called, a later connection finds the file but no listener.
    const bool bound = ::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound && QFileInfo::exists(path);
}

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
        // This row and the next have the same shape, and the text before the colon could pass for
        // a URL scheme. Only the file's existence tells them apart: track:1.mp3 is written by the
        // test, track:2.mp3 is not.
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
        QTest::newRow("fresh") << false;
        QTest::newRow("socket left by a dead process") << true;
    }

    void aSecondStartHandsItsFilesToTheFirst()
    {
        QFETCH(bool, deadSocket);
        const QString path = SingleInstance::socketPath();
        // Confirms that the socket lies in the runtime folder before the next line deletes
        // whatever is at that path.
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/'));
        QFile::remove(path);
        if (deadSocket)
            QVERIFY(leaveDeadSocket(path));

        EditingFakes::Environment fakes;
        // The files are handed over as z.mp3, then Part 2/a.mp3. With sorting off, the chapters
        // must keep that order.
        fakes.settings->sort = false;
        AppState state(fakes.make());
        Preferences preferences(m_folder.filePath(QStringLiteral("Marlowen.conf")));
        SupportStore support(SupportStore::Channel::stripe, preferences);
        AppDelegate delegate;
        delegate.attach(&state, &support);

        SingleInstance first;
        // False means that there was no instance to hand over to, so this one now listens. That
        // must happen before the second process starts.
        QVERIFY(!first.handOffOrListen({}));
        QSignalSpy received(&first, &SingleInstance::received);
        QFuture<void> imported;
        connect(&first, &SingleInstance::received, this,
                [&](const QStringList &arguments) { imported = delegate.open(arguments); });

        const QString books = m_folder.filePath(QStringLiteral("books"));
        QVERIFY(QDir().mkpath(books + QStringLiteral("/Part 2")));
        for (const QString &name : {QStringLiteral("z.mp3"), QStringLiteral("Part 2/a.mp3")})
            QVERIFY(TestSupport::writeFileContents(books + u'/' + name, "audio"));
        QProcess second;
        // The second process gets relative names, so they must be resolved against its own working
        // folder, not this process's.
        second.setWorkingDirectory(books);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--second"), QStringLiteral("z.mp3"), QStringLiteral("Part 2/a.mp3")});
        // Waiting on the spy runs the event loop, which this process needs to take in the second
        // one's message. It also means that `imported` has been set before it is waited for below.
        QVERIFY(received.wait(60000));
        QVERIFY(second.waitForFinished(60000));
        // An exit code has meaning only after a normal exit, so the status is checked first.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(),
                 QStringList({books + QStringLiteral("/z.mp3"), books + QStringLiteral("/Part 2/a.mp3")}));

        QVERIFY(waitFor(imported));
        QStringList added;
        for (const Chapter &chapter : state.book().chapters)
            added.append(chapter.sourceURL.toLocalFile());
        QCOMPARE(added, QStringList({books + QStringLiteral("/z.mp3"), books + QStringLiteral("/Part 2/a.mp3")}));
    }
};

int main(int argc, char **argv)
{
    // Must come before the application object, as runSecond() makes its own and a process may have
    // only one; QTest would also reject "--second" as an unknown option.
    if (argc > 1 && qstrcmp(argv[1], "--second") == 0)
        return runSecond(argc, argv);
    QCoreApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SingleInstanceTest.moc"

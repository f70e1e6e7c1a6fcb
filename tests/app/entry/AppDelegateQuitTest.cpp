#include "AppFakes.h"
#include "engine/EngineBuildRunner.h"

#include "entry/AppDelegate.h"
#include "desktop/LibraryServicePort.h"
#include "MusicFolderPlatform.h"
#include "entry/SingleInstance.h"
#include "entry/TerminationSignals.h"
#include "build/PartialFiles.h"
#include "model/TempWorkspace.h"
#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/stat.h>
#include <cstdio>
#include <thread>

using namespace AppFakes;

// The quit path ends the process, so each case runs in a child: this program started again with
// "--child", a scenario and an output folder. The child reports on its standard output.
namespace Child {

Chapter readyChapter(const QString &folder, const QString &title, double seconds, bool real)
{
    Chapter chapter;
    chapter.id = QUuid::createUuid();
    chapter.sourceURL = QUrl::fromLocalFile(QDir(folder).filePath(title + QStringLiteral(".mp3")));
    chapter.title = title;
    if (real) {
        QString error;
        if (!TestSupport::makeSine(chapter.sourceURL.toLocalFile(), seconds, {QStringLiteral("-ac"), QStringLiteral("1")},
                                   &error))
            qFatal("Cannot make the fixture: %s", qPrintable(error));
        chapter.analysis.value = Chapter::Analysis::Ready{AudioAnalyzer(TestSupport::tools()).analyze(chapter.sourceURL)};
    } else {
        TestSupport::writeFileContents(chapter.sourceURL.toLocalFile(), "audio");
        AudioFileInfo info;
        info.duration = seconds;
        chapter.analysis.value = Chapter::Analysis::Ready{info};
    }
    return chapter;
}

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A build that takes two seconds to stop once asked.
BuildResult slowToStop(const AppEnvironment::BuildRunner::ProgressHandler &, std::stop_token stop)
{
    Gate never;
    never.wait(stop);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    throw CancellationError();
}

// A build stuck while saving across file systems: its partial file lies in the output folder.
AppFakes::BuildRunner::Script stuckWhileSaving(const QString &folder)
{
    return [folder](const AppEnvironment::BuildRunner::ProgressHandler &, std::stop_token) -> BuildResult {
        const int descriptor =
            PartialFiles::shared().create(QFile::encodeName(QDir(folder).filePath(QStringLiteral(".Book.m4b.1.partial"))));
        if (descriptor < 0)
            qFatal("Cannot make the partial file");
        Gate never;
        never.wait();
        return {};
    };
}

// Copies a book that never ends into the music folder: its bytes come through a pipe from a writer
// that keeps writing. Quitting must stop the copy.
int quitDuringACopy(QCoreApplication &application, const QString &folder)
{
    const QString music = QDir(folder).filePath(QStringLiteral("Music"));
    const QString book = QDir(folder).filePath(QStringLiteral("Endless.m4b"));
    if (!QDir().mkpath(music) || ::mkfifo(QFile::encodeName(book).constData(), 0600) != 0)
        return 4;
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                             QStringLiteral("while head -c 65536 /dev/zero; do sleep 0.05; done > \"$0\""), book});
    MusicFolderPlatform platform(music);
    Environment fakes;
    AppEnvironment environment = fakes.make();
    environment.library = std::make_shared<LibraryServicePort>(platform);
    AppState state(environment);
    AppDelegate delegate;
    delegate.attach(&state, nullptr);
    environment.library->add(QUrl::fromLocalFile(book), LibraryTarget::music, [](const auto &) {});
    // Quit once the copy is under way: its partial file is in the music folder.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &delegate, [&] {
        if (!QDir(music).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            poll.stop();
            delegate.quit();
        }
    });
    poll.start(10);
    application.exec();
    say("the quit path returned");
    return 3;
}

// A cover whose one decode no stop reaches, as a large image in the image library's hands; it asks
// `delegate` to quit once the decode is under way.
struct StuckNormaliser : AppEnvironment::CoverNormaliser
{
    AppDelegate *delegate = nullptr;
    Gate never;

    CoverProcessor::Result normalize(const QByteArray &, int, std::stop_token) override
    {
        say("decoding");
        QMetaObject::invokeMethod(delegate, &AppDelegate::quit, Qt::QueuedConnection);
        never.wait();
        return {};
    }
};

int quitDuringACoverDecode(QCoreApplication &application)
{
    Environment fakes;
    AppEnvironment environment = fakes.make();
    AppDelegate delegate;
    const auto normaliser = std::make_shared<StuckNormaliser>();
    normaliser->delegate = &delegate;
    environment.coverNormaliser = normaliser;
    AppState state(environment);
    delegate.attach(&state, nullptr);
    state.setCover(QByteArray("image"), QStringLiteral("clipboard"));
    application.exec();
    say("the quit path returned");
    return 3;
}

// A second start of the application: hands its arguments to the running one (0) or opens a window
// of its own (1).
int runSecond(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SingleInstance instance;
    return instance.handOffOrListen(application.arguments().mid(2)) ? 0 : 1;
}

int run(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    if (scenario == QLatin1String("copy"))
        return quitDuringACopy(application, folder);
    if (scenario == QLatin1String("cover"))
        return quitDuringACoverDecode(application);

    Environment fakes;
    fakes.settings->folder = QUrl::fromLocalFile(folder);
    AppEnvironment environment = fakes.make();
    const bool real = scenario == QLatin1String("terminated");
    if (real) {
        environment.buildRunner = std::make_shared<EngineBuildRunner>();
        fakes.settings->encoding.policy = EncodingSettings::Policy::alwaysReencode;
    }
    AppState state(environment);
    AppDelegate delegate;
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &delegate, &AppDelegate::quit);
    // The delegate needs a support store only for opened URLs.
    delegate.attach(&state, nullptr);

    BookMetadata metadata;
    metadata.title = QStringLiteral("Book");
    state.setBook(
        Audiobook{metadata, {readyChapter(folder, QStringLiteral("One"), real ? 300 : 2, real)}, std::nullopt});

    const QMap<QString, BuildPhase> shown = {
        {QStringLiteral("reviewing"), BuildPhase{BuildPhase::Reviewing{}}},
        {QStringLiteral("finished"), BuildPhase{BuildPhase::Finished{}}},
        {QStringLiteral("failed"), BuildPhase{BuildPhase::Failed{BuildFailure{QStringLiteral("T"), QStringLiteral("M"), {}}}}},
    };
    if (shown.contains(scenario)) {
        state.buildSession()->setBuildPhase(shown.value(scenario));
        QObject::connect(state.buildSession(), &BuildSession::buildPhaseChanged, [&state] {
            say(QMetaEnum::fromType<BuildPhase::Kind>().valueToKey(int(state.buildSession()->phase())));
        });
        QTimer::singleShot(0, &delegate, &AppDelegate::quit);
        application.exec();
        say("the quit path returned");
        return 3;
    }

    // Files opened while the quit waits for the build must not go to this process.
    SingleInstance instance;
    if (scenario == QLatin1String("handoff")) {
        if (instance.handOffOrListen({}))
            return 5;
        QObject::connect(&delegate, &AppDelegate::quitStarted, &instance, &SingleInstance::stopListening);
        QObject::connect(&delegate, &AppDelegate::quitStarted, [] { say("quitting"); });
    }

    if (scenario == QLatin1String("slow"))
        fakes.runner->scripts.append(slowToStop);
    else if (scenario == QLatin1String("stuck") || scenario == QLatin1String("handoff"))
        fakes.runner->scripts.append(stuckWhileSaving(folder));
    QFutureWatcher<void> bound;
    bound.setFuture(state.buildSession()->bind());
    QSignalSpy reviewed(&bound, &QFutureWatcherBase::finished);
    if (!bound.isFinished() && !reviewed.wait(60000))
        return 2;
    state.buildSession()->startBuild();
    if (real) {
        // Asked to end from outside once the build's first progress is shown.
        QObject::connect(state.buildSession(), &BuildSession::buildPhaseChanged, [&state] {
            static bool told = false;
            if (told || !state.buildSession()->buildPhase().is(BuildPhase::Kind::building))
                return;
            told = true;
            QByteArray children;
            for (const pid_t child : TestSupport::childProcesses())
                children += QByteArray::number(child) + ' ';
            say("building " + children.trimmed());
        });
    } else {
        fakes.runner->handler(0);
        QTimer::singleShot(0, &delegate, &AppDelegate::quit);
    }
    application.exec();
    say("the quit path returned");
    return 3;
}

} // namespace Child

class AppDelegateQuitTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    void start(QProcess &child, const QString &scenario)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), scenario, m_folder->path()});
        QVERIFY(child.waitForStarted());
    }

    static void waitForEnd(QProcess &child)
    {
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // Whether the child ends by itself in time; one that does not is killed, so that the test ends.
    static bool endsBy(QProcess &child, int milliseconds)
    {
        if (child.waitForFinished(milliseconds))
            return true;
        child.kill();
        child.waitForFinished();
        return false;
    }

    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void init() { m_folder = std::make_unique<QTemporaryDir>(); }

    void quitWithoutABuildDismissesTheSheetAndEnds_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("reviewing") << "reviewing";
        QTest::newRow("finished") << "finished";
        QTest::newRow("failed") << "failed";
    }

    void quitWithoutABuildDismissesTheSheetAndEnds()
    {
        QFETCH(QString, scenario);
        const LogTail log;
        QProcess child;
        start(child, scenario);
        waitForEnd(child);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("idle\n"));
        QVERIFY(!logSince(log).contains(QLatin1String("Quit requested")));
    }

    void quitStopsAMusicFolderCopy()
    {
        QProcess child;
        start(child, QStringLiteral("copy"));
        QVERIFY2(endsBy(child, 20000), "the copy held the process");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray());
        // No partial copy stays behind.
        QCOMPARE(entries(QDir(m_folder->path()).filePath(QStringLiteral("Music"))), QStringList());
    }

    // The process ends with the quit, even while a thread is held in a decode that cannot stop.
    void quitEndsTheProcessDuringACoverDecode()
    {
        QProcess child;
        start(child, QStringLiteral("cover"));
        QVERIFY2(endsBy(child, 60000), "the decode held the process");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("decoding\n"));
    }

    // From the moment quitting starts, files opened with the application go to a start of their
    // own instead of to the process that is ending.
    void aStartWhileQuittingOpensItsOwnWindow()
    {
        QProcess child;
        start(child, QStringLiteral("handoff"));
        QByteArray said;
        while (!said.contains("quitting\n") && child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
        QCOMPARE(said, QByteArray("quitting\n"));

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--second"), m_folder->filePath(QStringLiteral("Opened.mp3"))});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        waitForEnd(child);
    }

    void quitDuringABuildWaitsForItThenEnds_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("stops after two seconds") << "slow" << "Build stopped, quitting";
        QTest::newRow("never stops") << "stuck" << "Build did not stop in time, quitting anyway";
    }

    void quitDuringABuildWaitsForItThenEnds()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, outcome);
        const LogTail log;
        QProcess child;
        start(child, scenario);
        waitForEnd(child);
        QCOMPARE(child.readAllStandardOutput(), QByteArray());
        // The child ended without a destructor: only the flush can have written these lines.
        const QString text = log.text();
        const QString expected = QStringLiteral("[INFO] Quit requested during a build: cancelling\n");
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY2(text.indexOf(expected) < text.indexOf(QStringLiteral("[INFO] ") + outcome + u'\n'), qPrintable(text));
        // The book's source stays; nothing half-saved does.
        QCOMPARE(entries(m_folder->path()), QStringList({"One.mp3"}));
    }

    void terminationDuringARealBuildLeavesNothingBehind()
    {
        const LogTail log;
        QProcess child;
        start(child, QStringLiteral("terminated"));
        QByteArray line;
        while (!line.endsWith('\n') && child.waitForReadyRead(120000))
            line += child.readAllStandardOutput();
        QVERIFY2(line.startsWith("building "), line.constData());
        QList<pid_t> children;
        for (const QByteArray &pid : line.trimmed().split(' ').mid(1))
            children.append(pid_t(pid.toInt()));
        QVERIFY(!children.isEmpty());
        ::kill(pid_t(child.processId()), SIGTERM);
        waitForEnd(child);

        for (const pid_t pid : std::as_const(children))
            QVERIFY(!TestSupport::processExists(pid));
        QVERIFY(log.text().contains(QLatin1String("[INFO] Build stopped, quitting\n")));
        // The next start's sweep.
        TempWorkspace::removeStale(TempWorkspace::root());
        QCOMPARE(entries(TempWorkspace::root().toLocalFile()), QStringList());
        QCOMPARE(entries(m_folder->path()), QStringList({"One.mp3"}));
    }
};

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return Child::run(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--second") == 0)
        return Child::runSecond(argc, argv);
    QCoreApplication application(argc, argv);
    AppDelegateQuitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AppDelegateQuitTest.moc"

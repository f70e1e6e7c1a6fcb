/*
 * Runs the app state against the real build engine and ffmpeg, while settings and the rest of the
 * environment stay fake. Each test generates sine MP3 files, analyses them into ready chapters,
 * binds, builds, and then inspects both the session's state and the disk. One build runs to its
 * end and must leave exactly the expected book; the other is cancelled in the middle and must
 * leave no process, workspace entry or output.
 */
#include "AppFakes.h"
#include "engine/EngineBuildRunner.h"

#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace AppFakes;

namespace {

// Hidden entries count too, so a leftover dot file also makes an "is empty" check fail.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// The state driving the real engine and the real ffmpeg.
class BuildSessionEngineTest : public QObject
{
    Q_OBJECT

    Environment m_fakes;
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_outputFolder;

    // Reads the path of m_outputFolder, so it can run only after init has made that folder. The
    // folder is set after make() because the environment shares the settings object with m_fakes.
    AppEnvironment environment()
    {
        AppEnvironment made = m_fakes.make();
        made.buildRunner = std::make_shared<EngineBuildRunner>();
        m_fakes.settings->folder = QUrl::fromLocalFile(m_outputFolder->path());
        return made;
    }

    // Ready chapters of MP3 files of these lengths in seconds.
    Audiobook book(const QList<double> &seconds)
    {
        Audiobook made;
        made.metadata.title = QStringLiteral("Two Tones");
        made.metadata.author = QStringLiteral("Ann Author");
        for (const double length : seconds) {
            // Names count from 1.mp3 in each book, and m_sources outlives the single test, so a
            // later book uses the same paths again.
            const QString path = m_sources.filePath(QStringLiteral("%1.mp3").arg(made.chapters.size() + 1));
            QString error;
            if (!TestSupport::makeSine(path, length, {QStringLiteral("-ac"), QStringLiteral("1")}, &error))
                qFatal("Cannot make the fixture: %s", qPrintable(error));
            Chapter chapter;
            chapter.id = QUuid::createUuid();
            chapter.sourceURL = QUrl::fromLocalFile(path);
            chapter.title = QStringLiteral("Part %1").arg(made.chapters.size() + 1);
            chapter.analysis.value = Chapter::Analysis::Ready{AudioAnalyzer(TestSupport::tools()).analyze(chapter.sourceURL)};
            made.chapters.append(chapter);
        }
        return made;
    }

private Q_SLOTS:
    void init() { m_outputFolder = std::make_unique<QTemporaryDir>(); }

    void twoFilesBindToAFinishedBook()
    {
        AppState state(environment());
        state.setBook(book({2, 2}));
        QVERIFY(waitFor(state.buildSession()->bind()));
        QVERIFY(state.buildSession()->buildPhase().is(BuildPhase::Kind::reviewing));
        QVERIFY(waitFor(state.buildSession()->startBuild()));

        const auto *finished = std::get_if<BuildPhase::Finished>(&state.buildSession()->buildPhase().value);
        QVERIFY(finished);
        const BuildResult &result = finished->result;
        QCOMPARE(result.chapterCount, 2);
        QCOMPARE(result.outputURL, QUrl::fromLocalFile(m_outputFolder->filePath(QStringLiteral("Ann Author - Two Tones.m4b"))));
        QCOMPARE(result.fileSize, QFileInfo(result.outputURL.toLocalFile()).size());
        // Two inputs of 2 seconds make 4. Encoding works in whole frames, so the total may be
        // slightly off and is compared with a tolerance.
        QVERIFY(qAbs(result.duration - 4) < 0.1);
        QVERIFY(state.buildSession()->wasBound());
        QVERIFY(!state.buildSession()->hasBuildTask());
        QVERIFY(!state.buildSession()->buildActivity().isRunning());
        QVERIFY(entries(TempWorkspace::root().toLocalFile()).isEmpty());
    }

    void aCancelAtTheFirstProgressLeavesNothingBehind()
    {
        // Forces real encoding work on 900 seconds of sound, so the build is still running when
        // the first report arrives. init does not reset m_fakes, so the policy stays set for a
        // test that runs after this one.
        m_fakes.settings->encoding.policy = EncodingSettings::Policy::alwaysReencode;
        AppState state(environment());
        state.setBook(book({900}));
        QVERIFY(waitFor(state.buildSession()->bind()));
        const LogTail log;

        const QFuture<void> done = state.buildSession()->startBuild();
        QVERIFY(state.buildSession()->buildPhase().is(BuildPhase::Kind::building));
        // The reports arrive through the event loop, so none has been shown yet.
        QList<pid_t> children;
        bool cancelled = false;
        // Connected after startBuild, so the change to the building phase itself is not seen and
        // the first call stems from a progress report. The child processes are listed before the
        // cancel, while they still run, and the flag keeps a further report from replacing that
        // list.
        connect(state.buildSession(), &BuildSession::buildPhaseChanged, this, [&] {
            if (!cancelled && state.buildSession()->buildPhase().is(BuildPhase::Kind::building)) {
                cancelled = true;
                children = TestSupport::childProcesses();
                state.buildSession()->cancelBuild();
            }
        });
        QVERIFY(waitFor(done));

        // Without this check an empty list would let the loop below pass without having tested a
        // process.
        QVERIFY(!children.isEmpty());
        for (const pid_t child : std::as_const(children))
            QVERIFY(!TestSupport::processExists(child));
        QCOMPARE(state.buildSession()->phase(), BuildPhase::Kind::idle);
        QVERIFY(logSince(log).contains(QLatin1String("[INFO] Build cancelled by the user\n")));
        QVERIFY(!state.buildSession()->wasBound());
        QVERIFY(!state.buildSession()->hasBuildTask());
        QVERIFY(entries(TempWorkspace::root().toLocalFile()).isEmpty());
        QVERIFY(entries(m_outputFolder->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(BuildSessionEngineTest)
#include "BuildSessionEngineTest.moc"

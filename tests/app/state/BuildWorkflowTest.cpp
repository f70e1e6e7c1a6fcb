/*
 * Runs the build workflow against fake services and checks the exact order of the steps it
 * reports. A recording state receives the workflow's callbacks, moves its phase as they direct and
 * appends one string per call, so a test compares a whole run with a single list. The fakes decide
 * when a build reports progress, when it ends and when the library answers. That lets the tests
 * stop between two steps and look at the task handle and its future.
 */
#include "AppFakes.h"
#include "state/BuildWorkflow.h"

#include <QTest>

using namespace AppFakes;

namespace {

QString kindName(BuildPhase::Kind kind)
{
    switch (kind) {
    case BuildPhase::Kind::reviewing:
        return QStringLiteral("reviewing");
    case BuildPhase::Kind::building:
        return QStringLiteral("building");
    case BuildPhase::Kind::finished:
        return QStringLiteral("finished");
    case BuildPhase::Kind::failed:
        return QStringLiteral("failed");
    case BuildPhase::Kind::idle:
        return QStringLiteral("idle");
    }
    return {};
}

// The state the workflow moves on, noting each step.
struct State : BuildWorkflow::State
{
    Audiobook current;
    BuildPhase phase{BuildPhase::Reviewing{}};
    LibraryStatus library;
    QStringList steps;

    const Audiobook &book() const override { return current; }
    const BuildPhase &buildPhase() const override { return phase; }
    const LibraryStatus &libraryStatus() const override { return library; }
    // Fixed at true although the book is default-constructed, so the tests need no complete book
    // to start a build.
    bool canBind() const override { return true; }
    void showReview(const std::optional<QString> &, const BindValidator::Report &report) override
    {
        phase = BuildPhase{BuildPhase::Reviewing{report}};
        steps.append(QStringLiteral("review"));
    }
    void buildStarted(const BuildProgress &progress, const QDateTime &) override
    {
        phase = BuildPhase{BuildPhase::Building{progress}};
        steps.append(QStringLiteral("started"));
    }
    void setBuildPhase(const BuildPhase &next) override
    {
        phase = next;
        QString step = QStringLiteral("phase ") + kindName(next.kind());
        // Only the building phase carries a fraction, so a report of 0.5 is noted as "phase
        // building 0.5" and an idle phase as plain "phase idle".
        if (const auto *building = std::get_if<BuildPhase::Building>(&next.value))
            step += u' ' + QString::number(building->progress.fraction);
        steps.append(step);
    }
    void buildSucceeded(const Audiobook &, const BuildResult &result) override
    {
        phase = BuildPhase{BuildPhase::Finished{result}};
        steps.append(QStringLiteral("succeeded"));
    }
    void setLibraryStatus(const LibraryStatus &status) override
    {
        library = status;
        // Notes the position of the active alternative in the status variant, so reordering its
        // alternatives changes the expected steps.
        steps.append(QStringLiteral("library ") + QString::number(status.value.index()));
    }
    void buildTaskEnded() override { steps.append(QStringLiteral("task ended")); }
};

BuildProgress progress(double fraction)
{
    return BuildProgress{BuildProgress::Stage::encoding, fraction, 0, 1};
}

} // namespace

class BuildWorkflowTest : public QObject
{
    Q_OBJECT

    Environment m_fakes;

private Q_SLOTS:
    void init()
    {
        m_fakes = Environment();
        m_fakes.settings->folder = QUrl::fromLocalFile(QDir::tempPath());
    }

    // The build's task lasts until the library has answered, and lets go of its handle only then.
    void aBuildEndsAfterTheLibraryHandOff()
    {
        m_fakes.settings->target = LibraryTarget::appleBooks;
        BuildResult result;
        result.outputURL = QUrl::fromLocalFile(QStringLiteral("/books/Dune.m4b"));
        m_fakes.runner->scripts.append([result](const AppEnvironment::BuildRunner::ProgressHandler &report,
                                                std::stop_token) {
            // Reports before returning, so the progress step has to come ahead of the success
            // step.
            report(progress(0.5));
            return result;
        });
        State state;
        BuildWorkflow workflow(m_fakes.make(), std::make_shared<const FFmpegTools>(TestSupport::tools()), state);

        const QFuture<void> done = workflow.startBuild();
        QVERIFY(workflow.hasBuildTask());
        // The build itself is over once the library has been asked, but no answer has been given
        // yet. The future and the handle must therefore still be live in the checks that follow.
        QTRY_COMPARE(m_fakes.library->requests.size(), 1);
        QVERIFY(!done.isFinished());
        QVERIFY(workflow.hasBuildTask());
        m_fakes.library->requests.first().answer(std::nullopt);
        QVERIFY(waitFor(done));
        QVERIFY(!workflow.hasBuildTask());
        QVERIFY(!workflow.activity().isRunning());
        // Library statuses by case: 0 adding, 1 added.
        QCOMPARE(state.steps,
                 QStringList({"started", "phase building 0.5", "succeeded", "library 0", "library 1", "task ended"}));
    }

    // Progress that an earlier build reports late never shows on the card of the next one.
    void progressOfAnEarlierBuildIsDropped()
    {
        auto gate = std::make_shared<Gate>();
        // Scripts are used in order: the first build runs until it is cancelled, the second waits
        // at the gate so that both reports can arrive while it is still building.
        m_fakes.runner->scripts = {untilStopped(), afterGate(gate, BuildResult())};
        State state;
        BuildWorkflow workflow(m_fakes.make(), std::make_shared<const FFmpegTools>(TestSupport::tools()), state);

        const QFuture<void> first = workflow.startBuild();
        // Kept past the end of the first build, to be called once the second is running.
        const auto firstReport = m_fakes.runner->handler(0);
        workflow.cancelBuild();
        QVERIFY(waitFor(first));
        // The cancelled build left the phase idle. Writing the field directly puts the review back
        // without adding a step.
        state.phase = BuildPhase{BuildPhase::Reviewing{}};
        const QFuture<void> second = workflow.startBuild();
        const auto secondReport = m_fakes.runner->handler(1);
        // The stale 0.9 goes first and must leave no trace: the only progress in the expected
        // steps is the second build's 0.5.
        firstReport(progress(0.9));
        secondReport(progress(0.5));
        gate->open();
        QVERIFY(waitFor(second));
        QCOMPARE(state.steps, QStringList({"started", "phase idle", "task ended", "started", "phase building 0.5",
                                           "succeeded", "task ended"}));
    }
};

// A core application is enough, as no widget or window is used; it supplies the event loop that
// the waiting checks spin.
QTEST_GUILESS_MAIN(BuildWorkflowTest)
#include "BuildWorkflowTest.moc"

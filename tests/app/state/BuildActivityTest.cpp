/*
 * Checks the wait with which a caller that runs no event loop learns that a build has ended. One
 * test lets another thread call finish while the caller waits; the other gives a deadline that has
 * already passed.
 */
#include "state/BuildActivity.h"

#include <QTest>
#include <thread>

class BuildActivityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aWaitWithoutAnEventLoopEndsWhenAWorkerFinishes()
    {
        BuildActivity activity;
        activity.start();
        QVERIFY(activity.isRunning());
        std::jthread worker([&activity] { activity.finish(); });
        QVERIFY(activity.waitIdle(BuildActivity::Clock::now() + std::chrono::seconds(8)));
        QVERIFY(!activity.isRunning());
    }

    void aWaitEndsAtItsDeadlineWhileTheBuildRuns()
    {
        BuildActivity activity;
        activity.start();
        // The deadline lies one second back, so the false result comes at once.
        QVERIFY(!activity.waitIdle(BuildActivity::Clock::now() - std::chrono::seconds(1)));
        QVERIFY(activity.isRunning());
        activity.finish();
        // With the activity finished, the same expired deadline gives true: being idle outweighs
        // the deadline.
        QVERIFY(activity.waitIdle(BuildActivity::Clock::now() - std::chrono::seconds(1)));
    }
};

QTEST_GUILESS_MAIN(BuildActivityTest)
#include "BuildActivityTest.moc"

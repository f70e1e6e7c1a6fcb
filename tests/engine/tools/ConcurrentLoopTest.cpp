/*
 * Runs ConcurrentLoop::run with bodies that count themselves in atomics shared with the test
 * thread, then checks the counts once the loop has returned or thrown. The cases cover the width,
 * the first error and the caller's stop. Latches, not sleeps, put the threads in the order that
 * the last two cases need.
 */
#include "model/CancellationError.h"
#include "tools/ConcurrentLoop.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

class ConcurrentLoopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyIndexRunsOnceWithinTheWidth()
    {
        std::mutex lock;
        QList<int> seen;
        std::atomic<int> running = 0;
        std::atomic<int> widest = 0;
        ConcurrentLoop::run(20, 3, {}, [&](int index, std::stop_token) {
            const int now = ++running;
            int before = widest.load();
            // A failed exchange reloads `before`, so the loop ends as soon as another body has
            // recorded a count at least as high as `now`.
            while (now > before && !widest.compare_exchange_weak(before, now)) {
            }
            // Keeps the bodies overlapping; if they ended at once, too great a width could go
            // unseen.
            std::this_thread::sleep_for(2ms);
            --running;
            const std::lock_guard guard(lock);
            seen.append(index);
        });
        std::sort(seen.begin(), seen.end());
        QList<int> expected;
        for (int i = 0; i < 20; ++i)
            expected.append(i);
        QCOMPARE(seen, expected);
        QVERIFY(widest <= 3);
    }

    void theFirstErrorStopsTheOthersAndIsRethrown()
    {
        std::atomic<int> started = 0;
        std::atomic<bool> othersToldToStop = false;
        std::latch failing(1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ConcurrentLoop::run(10, 2, {}, [&](int index, std::stop_token stop) {
                                     ++started;
                                     if (index == 0) {
                                         // With a width of 2, waiting for the other body makes
                                         // sure there is one to stop when this one throws.
                                         failing.wait();
                                         throw std::runtime_error("first");
                                     }
                                     failing.count_down();
                                     while (!stop.stop_requested())
                                         std::this_thread::sleep_for(1ms);
                                     othersToldToStop = true;
                                     // Comes after the runtime_error and must not take its place
                                     // as the error the caller gets.
                                     throw CancellationError();
                                 }));
        QVERIFY(othersToldToStop);
        // Both places were taken until the error, so a third start would mean that an index began
        // after it.
        QCOMPARE(started.load(), 2);
    }

    // The caller's stop is seen by the loop the moment it is requested, not only once the stop's
    // callbacks have reached the loop: a body that ends on the caller's stop must not be followed by
    // another index. The caller's callback below, registered after the loop's own, runs first and
    // holds the stop in its callbacks for a while.
    void noIndexStartsOnceTheCallerHasStopped()
    {
        std::stop_source stop;
        std::atomic<int> started = 0;
        std::latch firstStarted(1);
        std::thread stopper([&] {
            // The body runs only inside the loop, so waiting for it puts this callback after the
            // loop's own.
            firstStarted.wait();
            const std::stop_callback slowToArrive(stop.get_token(), [] { std::this_thread::sleep_for(300ms); });
            stop.request_stop();
        });
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 ConcurrentLoop::run(10, 1, stop.get_token(), [&](int, std::stop_token) {
                                     ++started;
                                     firstStarted.count_down();
                                     // Watches the caller's source, not the token handed in, so
                                     // the body returns while the callback above still sleeps.
                                     while (!stop.stop_requested())
                                         std::this_thread::sleep_for(1ms);
                                 }));
        stopper.join();
        QCOMPARE(started.load(), 1);
    }
};

QTEST_GUILESS_MAIN(ConcurrentLoopTest)
#include "ConcurrentLoopTest.moc"

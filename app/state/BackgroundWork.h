#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <stop_token>

// The threads a workflow runs its work on for the book being edited. Results reach the main thread
// through the event queue, always, even when the work is done before the call that started it
// returns, and are dropped there when the book was replaced meanwhile.
class BackgroundWork
{
public:
    // Results are applied on the thread of `context`, which outlives this object.
    BackgroundWork(QObject *context, int maxThreads);
    // Stops the work under way and waits for its threads: a queued result would otherwise reach a
    // workflow that is gone.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Counts the books begun.
    quint64 generation() const { return m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    std::stop_token stopToken() const { return m_stop.get_token(); }

    // A new book: stops the work under way, and its results are dropped.
    void startOver();
    // Stops the work under way, and what starts later at once, for the application is ending.
    void stop();

    // From any thread: runs `apply` on the main thread while the book of `generation` is current.
    template <typename Apply>
    void deliver(quint64 generation, Apply apply);

    // Runs `work` on these threads and hands its result to `done` on the main thread, unless the
    // book was replaced meanwhile. Completes when the future `done` returns has, or at once for a
    // dropped result.
    template <typename Work, typename Done>
    QFuture<void> run(Work work, Done done);

private:
    QObject *const m_context;
    quint64 m_generation = 0;
    std::stop_source m_stop;
    QThreadPool m_pool;
};

template <typename Apply>
void BackgroundWork::deliver(quint64 generation, Apply apply)
{
    QMetaObject::invokeMethod(
        m_context,
        [this, generation, apply] {
            if (isCurrent(generation))
                apply();
        },
        Qt::QueuedConnection);
}

template <typename Work, typename Done>
QFuture<void> BackgroundWork::run(Work work, Done done)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_pool.start([this, generation = m_generation, promise, work, done] {
        const auto result = work();
        QMetaObject::invokeMethod(
            m_context,
            [this, generation, promise, done, result] {
                if (!isCurrent(generation)) {
                    promise->finish();
                    return;
                }
                done(result).then([promise] { promise->finish(); });
            },
            Qt::QueuedConnection);
    });
    return promise->future();
}

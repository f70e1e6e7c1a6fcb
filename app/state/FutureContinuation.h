#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <memory>

// Continuations that resume on the thread of a context object, through its event loop: never inside
// the call that started the work, never on the thread that completed it, and never once the context
// is gone (what a continuation owns is then dropped, so a promise it holds ends cancelled). They are
// set up on the context's own thread.
namespace FutureContinuation {

namespace detail {

// The watcher belongs to the context, so it goes with it and its continuation never runs.
template <typename T>
QFutureWatcher<T> *watcherFor(QObject *context)
{
    Q_ASSERT(context->thread() == QThread::currentThread());
    return new QFutureWatcher<T>(context);
}

} // namespace detail

// Runs `handler(future)` once `future` has finished.
template <typename T, typename Handler>
void whenFinished(QObject *context, const QFuture<T> &future, Handler handler)
{
    QFutureWatcher<T> *watcher = detail::watcherFor<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         handler(watcher->future());
                     });
    watcher->setFuture(future);
}

// Runs `onResult(result)` for each result of `future` as it arrives, then `onFinished()`.
template <typename T, typename OnResult, typename OnFinished>
void forEachResult(QObject *context, const QFuture<T> &future, OnResult onResult, OnFinished onFinished)
{
    QFutureWatcher<T> *watcher = detail::watcherFor<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::resultsReadyAt, context,
                     [watcher, onResult = std::move(onResult)](int begin, int end) mutable {
                         for (int index = begin; index < end; ++index)
                             onResult(watcher->resultAt(index));
                     });
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, onFinished = std::move(onFinished)]() mutable {
                         watcher->deleteLater();
                         onFinished();
                     });
    watcher->setFuture(future);
}

// A future that has already finished, with `value` as its result.
template <typename T>
QFuture<T> finished(const T &value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

inline QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A future that has already failed with `error`.
template <typename T>
QFuture<T> failed(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// A shared promise, already started, for work whose steps hand it on from one continuation to the
// next; the last copy that goes away without finishing it leaves the future cancelled.
inline std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace FutureContinuation

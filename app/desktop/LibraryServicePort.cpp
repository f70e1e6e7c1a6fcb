#include "LibraryServicePort.h"

#include "state/FutureContinuation.h"

LibraryServicePort::LibraryServicePort(LibraryPlatform &platform, QObject *parent)
    : QObject(parent), m_service(platform)
{
}

LibraryServicePort::~LibraryServicePort()
{
    m_service.stop();
    for (QFuture<void> &running : m_running) {
        try {
            running.waitForFinished();
        } catch (...) {
            // Its answer is dropped with this object.
        }
    }
}

void LibraryServicePort::add(const QUrl &file, LibraryTarget target,
                             std::function<void(const std::optional<Failure> &)> answer)
{
    m_running.removeIf([](const QFuture<void> &running) { return running.isFinished(); });
    m_running.append(m_service.add(file, target));
    // A watcher that goes with this object: a continuation given it as its context would still run
    // once the destructor has waited for the copy, and find the context gone.
    FutureContinuation::whenFinished(this, m_running.last(), [answer = std::move(answer)](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const LibraryService::LibraryError &error) {
            answer(Failure{error.errorDescription(), QString::fromUtf8(error.what())});
            return;
        } catch (const std::exception &error) {
            answer(Failure{QString::fromUtf8(error.what()), QString::fromUtf8(error.what())});
            return;
        }
        answer(std::nullopt);
    });
}

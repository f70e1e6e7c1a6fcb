/*
 * Ends or renews background work by requesting a cooperative stop, which running work has to
 * notice through its token.
 */
#include "BackgroundWork.h"

#include <utility>

BackgroundWork::BackgroundWork(QObject *context, int maxThreads) : m_context(context)
{
    m_pool.setMaxThreadCount(maxThreads);
}

BackgroundWork::~BackgroundWork()
{
    m_stop.request_stop();
    m_pool.waitForDone();
}

void BackgroundWork::startOver()
{
    ++m_generation;
    // The fresh source goes in first, so work started for the new book is not stopped with the
    // old.
    std::exchange(m_stop, std::stop_source()).request_stop();
}

void BackgroundWork::stop()
{
    m_stop.request_stop();
}

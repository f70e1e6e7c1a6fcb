/*
 * Every access to the running flag takes the mutex, and finish reaches waitIdle through the
 * condition variable.
 */
#include "BuildActivity.h"

void BuildActivity::start()
{
    const std::lock_guard lock(m_mutex);
    m_running = true;
}

void BuildActivity::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_running = false;
    }
    // Notifying after the lock is released spares a woken waiter from blocking on a mutex this
    // thread still holds.
    m_condition.notify_all();
}

bool BuildActivity::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_running;
}

bool BuildActivity::waitIdle(Clock::time_point deadline) const
{
    std::unique_lock lock(m_mutex);
    return m_condition.wait_until(lock, deadline, [this] { return !m_running; });
}

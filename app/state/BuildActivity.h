#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Whether a build is running, shared by the build's thread and the quit path. The quit path blocks
// the main thread while it waits, so the build clears the flag on its own thread.
class BuildActivity
{
public:
    using Clock = std::chrono::steady_clock;

    void start();
    // Clears the flag and wakes every waiter.
    void finish();
    bool isRunning() const;

    // Waits without an event loop until no build runs or the deadline passes; true when idle.
    bool waitIdle(Clock::time_point deadline) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    bool m_running = false;
};

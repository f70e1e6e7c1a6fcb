#include "ConcurrentLoop.h"

#include "model/CancellationError.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ConcurrentLoop {

void run(int count, int width, std::stop_token stop, const std::function<void(int, std::stop_token)> &body)
{
    throwIfCancelled(stop);
    std::stop_source inner;
    const std::stop_callback forward(stop, [&inner] { inner.request_stop(); });
    std::atomic<int> next = 0;
    std::mutex lock;
    std::exception_ptr firstError;

    const auto work = [&] {
        // The caller's stop counts from the moment it is requested, before its callbacks have
        // forwarded it: a body that ended on it must not be followed by another index.
        const std::stop_token token = inner.get_token();
        while (!token.stop_requested() && !stop.stop_requested()) {
            const int index = next.fetch_add(1);
            if (index >= count)
                return;
            try {
                body(index, token);
            } catch (...) {
                const std::lock_guard guard(lock);
                if (!firstError)
                    firstError = std::current_exception();
                inner.request_stop();
            }
        }
    };

    {
        std::vector<std::jthread> workers;
        const int threads = std::clamp(std::min(width, count), 0, count);
        for (int i = 1; i < threads; ++i)
            workers.emplace_back(work);
        if (threads > 0)
            work();
    }
    if (stop.stop_requested())
        throw CancellationError();
    if (firstError)
        std::rethrow_exception(firstError);
}

} // namespace ConcurrentLoop

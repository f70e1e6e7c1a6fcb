#pragma once

#include <functional>
#include <stop_token>

// Runs the indices 0 to count−1 through `body` on up to `width` threads at once, taking indices in
// order. The first body that throws ends the loop: the others are told to stop through the token
// they were given (a tool run killed that way ends in a CancellationError, which is dropped), they
// are awaited, and that first error is rethrown. A stop of `stop` is passed on to every body the
// same way and ends in CancellationError.
namespace ConcurrentLoop {

void run(int count, int width, std::stop_token stop, const std::function<void(int index, std::stop_token stop)> &body);

} // namespace ConcurrentLoop

#pragma once

#include <exception>
#include <stop_token>

// The one error that a cancelled piece of work ends with. Callers tell it apart from every failure:
// the application turns a cancellation into "back to idle" and a failure into a failure card.
class CancellationError : public std::exception
{
public:
    const char *what() const noexcept override { return "The operation was cancelled."; }
};

inline void throwIfCancelled(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

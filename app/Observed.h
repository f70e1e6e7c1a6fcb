#pragma once

#include <functional>
#include <utility>

// Observers of the state objects hear only of real changes: stores `value` in `field` and calls
// `notify` (a callable, or a signal and its object) only when the value differs from the stored
// one. Returns whether it changed.
//
//     assignIfChanged(m_isSupporter, true, &SupportStore::isSupporterChanged, this);
template <typename Field, typename Value, typename... Notify>
bool assignIfChanged(Field &field, Value &&value, Notify &&...notify)
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    std::invoke(std::forward<Notify>(notify)...);
    return true;
}

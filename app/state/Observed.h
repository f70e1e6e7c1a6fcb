#pragma once

#include "state/HeldSignals.h"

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

// A value an owner publishes together with its change signal: the field cannot be declared without
// naming the signal, and every write goes through the owner's held-back signals.
template <typename Owner, typename T>
class Observed
{
public:
    using Signal = typename HeldSignals<Owner>::Signal;

    explicit Observed(Signal changed, T initial = T()) : m_changed(changed), m_value(std::move(initial)) {}
    Observed(const Observed &) = delete;
    Observed &operator=(const Observed &) = delete;

    const T &operator*() const { return m_value; }
    const T *operator->() const { return &m_value; }
    Signal changedSignal() const { return m_changed; }

    // Stores `value` and makes the signal due, unless it equals the stored value.
    bool assign(T value, HeldSignals<Owner> &due)
    {
        if (m_value == value)
            return false;
        m_value = std::move(value);
        due.mark(m_changed);
        return true;
    }

    // Changes the value in place, which always makes the signal due: no copy and no comparison.
    template <typename Edit>
    void edit(Edit &&edit, HeldSignals<Owner> &due)
    {
        std::forward<Edit>(edit)(m_value);
        due.mark(m_changed);
    }

private:
    const Signal m_changed;
    T m_value;
};

#pragma once

#include "state/HeldSignals.h"
#include "state/Observed.h"

#include <QtGlobal>
#include <functional>
#include <type_traits>
#include <utility>

// One change of the application's state may touch the book, the chapter editing and the build
// session at once. Each holds its own signals back until the outermost change of any of them ends;
// then the state publishes: it brings the derived values up to date and each object emits what
// became due. So a slot never sees a state that is half-way through a change.
class StateChanges
{
public:
    explicit StateChanges(std::function<void()> publish) : m_publish(std::move(publish)) {}
    StateChanges(const StateChanges &) = delete;
    StateChanges &operator=(const StateChanges &) = delete;

    // Holds back the signals of an operation until the outermost one ends.
    class Scope
    {
    public:
        explicit Scope(StateChanges &changes) : m_changes(changes) { ++m_changes.m_depth; }
        ~Scope()
        {
            if (--m_changes.m_depth == 0)
                m_changes.m_publish();
        }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        StateChanges &m_changes;
    };

    bool isOpen() const { return m_depth > 0; }

    // Runs `update` as part of a change that does not publish when it ends: the derived values
    // are assigned while publishing, and a slot that writes to the state later publishes its own.
    template <typename Update>
    void withoutPublishing(Update &&update)
    {
        ++m_depth;
        std::forward<Update>(update)();
        --m_depth;
    }

private:
    const std::function<void()> m_publish;
    int m_depth = 0;
};

// The fields of one state object and the signals they made due: a field is written only inside a
// change, and its signal is emitted when the state publishes.
template <typename Owner>
class HeldFields
{
public:
    template <typename T>
    using Field = Observed<Owner, T>;
    using Signal = typename HeldSignals<Owner>::Signal;

    explicit HeldFields(StateChanges &changes) : m_changes(changes) {}

    StateChanges &changes() const { return m_changes; }

    // Stores `value` and makes the field's signal due, unless it equals the stored value.
    template <typename T>
    bool assign(Field<T> &field, std::type_identity_t<T> value)
    {
        Q_ASSERT(m_changes.isOpen());
        return field.assign(std::move(value), m_due);
    }
    // Changes the field in place, which always makes its signal due.
    template <typename T, typename Edit>
    void edit(Field<T> &field, Edit &&edit)
    {
        Q_ASSERT(m_changes.isOpen());
        field.edit(std::forward<Edit>(edit), m_due);
    }
    void markDue(Signal signal) { m_due.mark(signal); }
    bool isDue(Signal signal) const { return m_due.contains(signal); }
    void emitDue(Owner &owner) { m_due.emitAll(owner); }

private:
    StateChanges &m_changes;
    HeldSignals<Owner> m_due;
};

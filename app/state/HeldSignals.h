#pragma once

#include <QList>
#include <QObject>
#include <utility>

// The change signals of an owner that an operation has made due, held back until it ends. Each
// signal is emitted once, in the order it first became due.
template <typename Owner>
class HeldSignals
{
public:
    using Signal = void (Owner::*)();

    void mark(Signal signal)
    {
        if (!contains(signal))
            m_signals.append(signal);
    }
    bool contains(Signal signal) const { return m_signals.contains(signal); }

    void emitAll(Owner &owner)
    {
        const QList<Signal> due = std::exchange(m_signals, {});
        for (const Signal signal : due)
            Q_EMIT(owner.*signal)();
    }

private:
    QList<Signal> m_signals;
};

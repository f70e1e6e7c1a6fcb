#pragma once

#include <QObject>

// Counts the announcements of one key of a keyed object (Preferences, BookDetails).
template <typename Keyed>
class KeySpy
{
public:
    KeySpy(const Keyed *keyed, typename Keyed::Key key)
    {
        QObject::connect(keyed, &Keyed::changed, &m_context, [this, key](typename Keyed::Key changed) {
            if (changed == key)
                ++m_count;
        });
    }

    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

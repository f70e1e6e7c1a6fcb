#pragma once

#include "state/Preferences.h"

#include <QObject>

// Counts the announcements of one key of a Preferences object.
class PreferenceSpy
{
public:
    PreferenceSpy(const Preferences *preferences, Preferences::Key key)
    {
        QObject::connect(preferences, &Preferences::changed, &m_context, [this, key](Preferences::Key changed) {
            if (changed == key)
                ++m_count;
        });
    }

    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

/*
 * Swaps the state or preferences a view follows, then lets the subclass connect again and
 * announces the change.
 */
#include "StateController.h"

void StateController::setState(AppState *state)
{
    if (!m_state.replace(state))
        return;
    m_details.replace(state != nullptr ? state->details() : nullptr);
    m_editing.replace(state != nullptr ? state->chapterEditing() : nullptr);
    m_session.replace(state != nullptr ? state->buildSession() : nullptr);
    // The preferences object stays the same, but follow() connects to it again; keeping the old
    // connections would run each refresh twice.
    m_preferences.dropConnections();
    follow();
    Q_EMIT stateChanged();
}

void StateController::setPreferences(Preferences *preferences)
{
    if (!m_preferences.replace(preferences))
        return;
    // The same applies in reverse here: the state and its parts stay, so their connections are
    // dropped before follow() renews them.
    m_state.dropConnections();
    m_details.dropConnections();
    m_editing.dropConnections();
    m_session.dropConnections();
    follow();
    Q_EMIT preferencesChanged();
}

void StateController::followEncodingPreferences(const std::function<void()> &refresh)
{
    if (m_preferences == nullptr)
        return;
    connect(m_preferences, &Preferences::changed, this, [refresh](Preferences::Key key) {
        using Key = Preferences::Key;
        if (key == Key::encodingPolicy || key == Key::bitrate || key == Key::sampleRate || key == Key::channels)
            refresh();
    });
}

void StateController::followDetails(const QList<BookDetails::Key> &keys, const std::function<void()> &refresh)
{
    if (m_details == nullptr)
        return;
    // The keys and the callback are captured by value because the connection outlives this call.
    connect(m_details, &BookDetails::changed, this, [keys, refresh](BookDetails::Key key) {
        if (keys.contains(key))
            refresh();
    });
}

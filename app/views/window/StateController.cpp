#include "StateController.h"

void StateController::setState(AppState *state)
{
    if (!m_state.replace(state))
        return;
    m_preferences.dropConnections();
    follow();
    Q_EMIT stateChanged();
}

void StateController::setPreferences(Preferences *preferences)
{
    if (!m_preferences.replace(preferences))
        return;
    m_state.dropConnections();
    follow();
    Q_EMIT preferencesChanged();
}

void StateController::followEncodingPreferences(const std::function<void()> &refresh)
{
    if (m_preferences == nullptr)
        return;
    for (auto signal : {&Preferences::encodingPolicyChanged, &Preferences::bitrateChanged,
                        &Preferences::sampleRateChanged, &Preferences::channelsChanged})
        connect(m_preferences, signal, this, refresh);
}

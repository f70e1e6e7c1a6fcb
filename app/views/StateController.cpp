#include "StateController.h"

void StateController::setState(AppState *state)
{
    if (state == m_state)
        return;
    disconnectAll();
    m_state = state;
    follow();
    Q_EMIT stateChanged();
}

void StateController::setPreferences(Preferences *preferences)
{
    if (preferences == m_preferences)
        return;
    disconnectAll();
    m_preferences = preferences;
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

void StateController::disconnectAll()
{
    if (m_state != nullptr)
        disconnect(m_state, nullptr, this, nullptr);
    if (m_preferences != nullptr)
        disconnect(m_preferences, nullptr, this, nullptr);
}

#include "OutputCardController.h"

#include "OutputFormat.h"
#include "PlanText.h"

OutputCardController::OutputCardController(QObject *parent) : QObject(parent) {}

void OutputCardController::setState(AppState *state)
{
    if (state == m_state)
        return;
    if (m_state != nullptr)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state != nullptr)
        connect(state, &AppState::bookChanged, this, &OutputCardController::update);
    update();
    Q_EMIT stateChanged();
}

void OutputCardController::setPreferences(Preferences *preferences)
{
    if (preferences == m_preferences)
        return;
    if (m_preferences != nullptr)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (preferences != nullptr) {
        for (auto signal : {&Preferences::sampleRateChanged, &Preferences::channelsChanged,
                            &Preferences::bitrateChanged, &Preferences::encodingPolicyChanged})
            connect(preferences, signal, this, &OutputCardController::update);
    }
    update();
    Q_EMIT preferencesChanged();
}

void OutputCardController::update()
{
    if (m_state == nullptr || m_preferences == nullptr)
        return;
    // The stored channel count as it is (any value but 1 reads as stereo), not the strict reader's.
    const EncodingSettings stored = m_preferences->encodingSettings();
    const EncodingSettings settings = OutputFormat::currentSettings(
        m_preferences->sampleRate(), m_preferences->channels(), m_preferences->bitrate(), stored.policy);
    const std::optional<BuildPlanner::Plan> plan = m_state->buildPlan(settings);
    const QString line = OutputFormat::audioLine(plan, settings);
    const QString reason = plan ? PlanText::reasonText(*plan).value_or(QString()) : QString();
    if (line == m_audioLine && reason == m_reason)
        return;
    m_audioLine = line;
    m_reason = reason;
    Q_EMIT lineChanged();
}

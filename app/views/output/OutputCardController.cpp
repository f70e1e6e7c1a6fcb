/*
 * Keeps the card's audio line and re-encoding reason in step with the book and the encoding
 * preferences. follow connects both sources to update, which has the session plan a build from the
 * stored settings and turns the plan into texts.
 */
#include "OutputCardController.h"

#include "OutputFormat.h"
#include "text/PlanText.h"

void OutputCardController::follow()
{
    if (state() != nullptr)
        connect(state(), &AppState::bookChanged, this, &OutputCardController::update);
    followEncodingPreferences([this] { update(); });
    // The connections report only later changes, so the first texts are made here.
    update();
}

void OutputCardController::update()
{
    if (state() == nullptr || preferences() == nullptr)
        return;
    // The stored channel count as it is (any value but 1 reads as stereo).
    const EncodingSettings settings =
        OutputFormat::currentSettings(int(preferences()->integerValue(Preferences::Key::sampleRate)),
                                      int(preferences()->integerValue(Preferences::Key::channels)),
                                      int(preferences()->integerValue(Preferences::Key::bitrate)),
                                      preferences()->encodingSettings().policy);
    const std::optional<BuildPlanner::Plan> plan = session()->buildPlan(settings);
    const QString line = OutputFormat::audioLine(plan, settings);
    const QString reason = plan ? PlanText::reasonText(*plan).value_or(QString()) : QString();
    // Both properties share one signal, so it is sent when either text differs.
    if (line == m_audioLine && reason == m_reason)
        return;
    m_audioLine = line;
    m_reason = reason;
    Q_EMIT lineChanged();
}

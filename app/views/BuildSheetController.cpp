/*
 * Feeds the build sheet from AppState's build phase. It keeps its own copy of the phase and
 * failure, refreshed by update() whenever the state reports a change or is replaced, and signals
 * only when that copy differs. Static helpers turn a phase into a card name and width.
 */
#include "BuildSheetController.h"

BuildSheetController::BuildSheetController(QObject *parent) : QObject(parent) {}

QString BuildSheetController::card(BuildPhase::Kind phase)
{
    switch (phase) {
    case BuildPhase::Kind::reviewing:
        return QStringLiteral("review");
    case BuildPhase::Kind::building:
        return QStringLiteral("progress");
    case BuildPhase::Kind::finished:
        return QStringLiteral("result");
    case BuildPhase::Kind::failed:
        return QStringLiteral("failure");
    // Idle has no card, so the name is an empty string.
    case BuildPhase::Kind::idle:
        break;
    }
    return {};
}

int BuildSheetController::cardWidth(BuildPhase::Kind phase)
{
    return phase == BuildPhase::Kind::finished ? 560 : 440;
}

void BuildSheetController::setState(AppState *state)
{
    if (state == m_state)
        return;
    if (m_state != nullptr)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state != nullptr)
        connect(state, &AppState::buildPhaseChanged, this, &BuildSheetController::update);
    // Needs the new m_state, and runs before stateChanged so that its listeners find the matching
    // phase.
    update();
    Q_EMIT stateChanged();
}

void BuildSheetController::update()
{
    const BuildPhase::Kind phase = m_state ? m_state->phase() : BuildPhase::Kind::idle;
    const auto *failed = m_state ? std::get_if<BuildPhase::Failed>(&m_state->buildPhase().value) : nullptr;
    const BuildFailure failure = failed ? failed->failure : BuildFailure{};
    // The failure is compared too, since two failures in a row share a phase but may differ in
    // words.
    if (phase == m_phase && failure == m_failure)
        return;
    m_phase = phase;
    m_failure = failure;
    Q_EMIT phaseChanged();
}

/*
 * Turns the phase of the build session into what the sheet displays. The session is taken from the
 * app state when that is set, and its phase signal then leads to update, which stores the phase
 * and any failure for the properties to read. Without a session the phase counts as idle, so the
 * sheet is hidden.
 */
#include "BuildSheetController.h"

BuildSheetController::BuildSheetController(QObject *parent) : QObject(parent) {}

BuildSheetController::Card BuildSheetController::card(BuildPhase::Kind phase)
{
    switch (phase) {
    case BuildPhase::Kind::reviewing:
        return Card::Review;
    case BuildPhase::Kind::building:
        return Card::Progress;
    case BuildPhase::Kind::finished:
        return Card::Result;
    case BuildPhase::Kind::failed:
        return Card::Failure;
    case BuildPhase::Kind::idle:
        break;
    }
    return Card::None;
}

QString BuildSheetController::cardName(Card card)
{
    switch (card) {
    case Card::Review:
        return tr("Build Review");
    case Card::Progress:
        return tr("Build Progress");
    case Card::Result:
        return tr("Build Result");
    case Card::Failure:
        return tr("Build Failure");
    case Card::None:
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
    if (!m_state.replace(state))
        return;
    m_session.replace(state != nullptr ? state->buildSession() : nullptr);
    if (m_session != nullptr)
        connect(m_session, &BuildSession::buildPhaseChanged, this, &BuildSheetController::update);
    update();
    Q_EMIT stateChanged();
}

void BuildSheetController::dismiss()
{
    // The stored phase is left alone: the sheet stays shown until the session reports idle.
    if (m_session)
        m_session->dismissBuildSheet();
}

void BuildSheetController::update()
{
    const BuildPhase::Kind phase = m_session ? m_session->phase() : BuildPhase::Kind::idle;
    const auto *failed = m_session ? std::get_if<BuildPhase::Failed>(&m_session->buildPhase().value) : nullptr;
    const BuildFailure failure = failed ? failed->failure : BuildFailure{};
    // Progress within a build changes neither value and so emits nothing, while a second failure
    // with other text still notifies although the phase stays the same.
    if (phase == m_phase && failure == m_failure)
        return;
    m_phase = phase;
    m_failure = failure;
    Q_EMIT phaseChanged();
}

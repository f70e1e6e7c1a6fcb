#include "CoverWellController.h"

void CoverWellController::setState(AppState *state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void CoverWellController::setCoverFromFile(const QUrl &file)
{
    if (m_state != nullptr)
        m_state->setCover(file);
}

void CoverWellController::setCoverFromData(const QByteArray &imageData)
{
    if (m_state != nullptr)
        m_state->setCover(imageData, QStringLiteral("drag and drop"));
}

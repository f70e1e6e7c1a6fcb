#include "CoverWellController.h"

void CoverWellController::setCoverFromFile(const QUrl &file)
{
    if (state() != nullptr)
        state()->setCover(file);
}

void CoverWellController::setCoverFromData(const QByteArray &imageData)
{
    if (state() != nullptr)
        state()->setCover(imageData, QStringLiteral("drag and drop"));
}

void CoverWellController::follow()
{
    if (state() != nullptr)
        connect(state(), &AppState::coverChanged, this, &CoverWellController::coverChanged);
    Q_EMIT coverChanged();
}

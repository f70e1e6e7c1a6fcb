#pragma once

#include "StateController.h"

#include <QtQml/qqmlregistration.h>

// Hands what is dropped on the cover well to AppState's cover operations.
class CoverWellController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

public:
    using StateController::StateController;

    Q_INVOKABLE void setCoverFromFile(const QUrl &file);
    // Image bytes dragged from another application.
    Q_INVOKABLE void setCoverFromData(const QByteArray &imageData);

protected:
    void follow() override {}
};

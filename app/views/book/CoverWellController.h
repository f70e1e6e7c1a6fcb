#pragma once

#include "StateController.h"

#include <QtQml/qqmlregistration.h>

// The cover well over AppState: the cover it shows, and what is dropped on it handed to AppState's
// cover operations.
class CoverWellController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    // Empty without a cover.
    Q_PROPERTY(QByteArray coverData READ coverData NOTIFY coverChanged)

public:
    using StateController::StateController;

    QByteArray coverData() const { return state() != nullptr ? state()->coverData() : QByteArray(); }

    Q_INVOKABLE void setCoverFromFile(const QUrl &file);
    // Image bytes dragged from another application.
    Q_INVOKABLE void setCoverFromData(const QByteArray &imageData);

Q_SIGNALS:
    void coverChanged();

protected:
    void follow() override;
};

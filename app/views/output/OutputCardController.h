#pragma once

#include "StateController.h"

#include <QtQml/qqmlregistration.h>

// The inspector's Output card: one line about the audio a build would make from the stored
// preferences, refreshed at once when the book or a preference changes.
class OutputCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString audioLine READ audioLine NOTIFY lineChanged)
    // Why the plan re-encodes; empty when there is no plan or no reason.
    Q_PROPERTY(QString reason READ reason NOTIFY lineChanged)

public:
    using StateController::StateController;

    QString audioLine() const { return m_audioLine; }
    QString reason() const { return m_reason; }

Q_SIGNALS:
    void lineChanged();

protected:
    void follow() override;

private:
    void update();

    QString m_audioLine;
    QString m_reason;
};

#pragma once

#include "AppState.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Hands what is dropped on the cover well to AppState's cover operations.
class CoverWellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)

public:
    using QObject::QObject;

    AppState *state() const { return m_state; }
    void setState(AppState *state);

    Q_INVOKABLE void setCoverFromFile(const QUrl &file);
    // Image bytes dragged from another application.
    Q_INVOKABLE void setCoverFromData(const QByteArray &imageData);

Q_SIGNALS:
    void stateChanged();

private:
    QPointer<AppState> m_state;
};

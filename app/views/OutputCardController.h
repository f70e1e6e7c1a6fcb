#pragma once

#include "AppState.h"
#include "Preferences.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The inspector's Output card: one line about the audio a build would make from the stored
// preferences, refreshed at once when the book or a preference changes.
class OutputCardController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(Preferences *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged REQUIRED)
    Q_PROPERTY(QString audioLine READ audioLine NOTIFY lineChanged)
    // Why the plan re-encodes; empty when there is no plan or no reason.
    Q_PROPERTY(QString reason READ reason NOTIFY lineChanged)

public:
    explicit OutputCardController(QObject *parent = nullptr);

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Preferences *preferences() const { return m_preferences; }
    void setPreferences(Preferences *preferences);
    QString audioLine() const { return m_audioLine; }
    QString reason() const { return m_reason; }

Q_SIGNALS:
    void stateChanged();
    void preferencesChanged();
    void lineChanged();

private:
    void update();

    QPointer<AppState> m_state;
    QPointer<Preferences> m_preferences;
    QString m_audioLine;
    QString m_reason;
};

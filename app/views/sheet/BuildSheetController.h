#pragma once

#include "state/AppState.h"
#include "state/BuildPhase.h"
#include "FollowedObject.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The build sheet over the main window: whether it is shown, which card it holds, how wide the
// card is, and what the failure card says.
class BuildSheetController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppState *state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(bool shown READ shown NOTIFY phaseChanged)
    Q_PROPERTY(Card card READ card NOTIFY phaseChanged)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY phaseChanged)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY phaseChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY phaseChanged)
    Q_PROPERTY(QString failureDetails READ failureDetails NOTIFY phaseChanged)

public:
    // The card the sheet shows; none while idle.
    enum class Card { None, Review, Progress, Result, Failure };
    Q_ENUM(Card)

    // The padding around every card.
    static constexpr int cardPadding = 28;

    explicit BuildSheetController(QObject *parent = nullptr);

    static Card card(BuildPhase::Kind phase);
    static int cardWidth(BuildPhase::Kind phase);
    // What a screen reader calls the sheet while it shows `card`.
    Q_INVOKABLE static QString cardName(BuildSheetController::Card card);
    // The failure card's OK: the sheet closes.
    Q_INVOKABLE void dismiss();

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    bool shown() const { return m_phase != BuildPhase::Kind::idle; }
    Card card() const { return card(m_phase); }
    int cardWidth() const { return cardWidth(m_phase); }
    QString failureTitle() const { return m_failure.title; }
    QString failureMessage() const { return m_failure.message; }
    QString failureDetails() const { return m_failure.details; }

Q_SIGNALS:
    void stateChanged();
    void phaseChanged();

private:
    void update();

    FollowedObject<AppState> m_state{this};
    FollowedObject<BuildSession> m_session{this};
    BuildPhase::Kind m_phase = BuildPhase::Kind::idle;
    BuildFailure m_failure;
};

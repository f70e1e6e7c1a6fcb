#pragma once

#include "state/AppState.h"
#include "plan/BuildProgress.h"
#include "StateController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The progress card: the book being built, the stage, the share done as bar and percentage, and the
// elapsed and remaining time, which advance once a second. The bar never goes back during one build.
class ProgressCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    Q_PROPERTY(QString stageText READ stageText NOTIFY progressChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY progressChanged)
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue NOTIFY progressChanged)
    Q_PROPERTY(int wholePercent READ wholePercent NOTIFY progressChanged)
    Q_PROPERTY(QString timingText READ timingText NOTIFY timingTextChanged)
    Q_PROPERTY(QByteArray coverData READ coverData NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)

public:
    explicit ProgressCardController(QObject *parent = nullptr);

    static QString stageText(const BuildProgress &progress);
    // A single space without a start time, so the line keeps its height.
    static QString timingText(const std::optional<QDateTime> &startedAt, const QDateTime &now, double fraction);
    // The share in whole percent, truncated: 99 at 0.999.
    static int wholePercent(double fraction);
    // "42 percent", of the whole percent.
    static QString accessibilityValue(double fraction);

    double fraction() const { return m_fraction; }
    QString stageText() const { return stageText(m_progress); }
    QString percentText() const;
    QString accessibilityValue() const { return accessibilityValue(m_fraction); }
    int wholePercent() const { return wholePercent(m_fraction); }
    QString timingText() const { return m_timingText; }
    QByteArray coverData() const { return state() != nullptr ? state()->coverData() : QByteArray(); }
    QString title() const { return state() != nullptr ? state()->book().metadata.title : QString(); }

    // Stops the build and discards what it made so far.
    Q_INVOKABLE void cancelBuild();

Q_SIGNALS:
    void progressChanged();
    void timingTextChanged();
    void bookChanged();

private:
    void follow() override;
    void updateProgress();
    // Takes the time of a new tick; between ticks the line keeps the last one.
    void tick();
    void updateTimingText();

    BuildProgress m_progress;
    double m_fraction = 0;
    bool m_building = false;
    QDateTime m_now;
    QString m_timingText = QStringLiteral(" ");
    QTimer m_ticks;
};

/*
 * Presents a running build as a fraction, a stage line and a timing line. The session's phase
 * signal brings new progress, and a timer that runs only during the building phase brings a new
 * current time. Both end in updateTimingText, which combines the stored time, the stored fraction
 * and the session's start time. When the building phase ends, the last values stay in place.
 */
#include "ProgressCardController.h"

#include "LocaleFormat.h"
#include "model/DurationFormatter.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

ProgressCardController::ProgressCardController(QObject *parent) : StateController(parent)
{
    m_ticks.setInterval(1000);
    connect(&m_ticks, &QTimer::timeout, this, &ProgressCardController::tick);
}

QString ProgressCardController::stageText(const BuildProgress &progress)
{
    switch (progress.stage) {
    case BuildProgress::Stage::preparing:
        return tr("Preparing…");
    case BuildProgress::Stage::encoding:
        // The index counts from zero: index 2 of 10 reads as chapter 3 of 10.
        return tr("Chapter %1 of %2 · Encoding…")
            .arg(QString::number(progress.chapterIndex + 1), QString::number(progress.chapterCount));
    case BuildProgress::Stage::finalizing:
        return tr("Adding chapters, tags and cover…");
    case BuildProgress::Stage::verifying:
        return tr("Checking the audiobook…");
    case BuildProgress::Stage::saving:
        return tr("Saving…");
    }
    return {};
}

QString ProgressCardController::timingText(const std::optional<QDateTime> &startedAt, const QDateTime &now,
                                           double fraction)
{
    if (!startedAt || !startedAt->isValid())
        return QStringLiteral(" ");
    const double elapsed = double(startedAt->msecsTo(now)) / 1000;
    // Assumes the rest runs at the average pace so far: 60 seconds at 0.25 means 240 in all, so
    // 180 left. Up to 0.03 only the elapsed time is given, as so small a share makes the estimate
    // jump.
    if (fraction > 0.03 && fraction < 1) {
        const double remaining = (1 - fraction) * (elapsed / fraction);
        return tr("Elapsed %1 · About %2 left")
            .arg(DurationFormatter::clock(elapsed), DurationFormatter::clock(remaining));
    }
    return tr("Elapsed %1").arg(DurationFormatter::clock(elapsed));
}

int ProgressCardController::wholePercent(double fraction)
{
    // Clamping does not catch NaN, and converting NaN to int is undefined, so the check comes
    // first. Infinity also gives 0, not 100.
    return std::isfinite(fraction) ? int(std::trunc(std::clamp(fraction, 0.0, 1.0) * 100)) : 0;
}

QString ProgressCardController::accessibilityValue(double fraction)
{
    return tr("%1 percent").arg(wholePercent(fraction));
}

QString ProgressCardController::percentText() const
{
    return LocaleFormat::percent(m_fraction);
}

void ProgressCardController::follow()
{
    if (state() != nullptr) {
        connect(session(), &BuildSession::buildPhaseChanged, this, &ProgressCardController::updateProgress);
        connect(session(), &BuildSession::buildStartedAtChanged, this, &ProgressCardController::updateTimingText);
        connect(state(), &AppState::coverChanged, this, &ProgressCardController::bookChanged);
    }
    followDetails({BookDetails::Key::title}, [this] { Q_EMIT bookChanged(); });
    Q_EMIT bookChanged();
    // Reads the phase at once, since a build already under way has sent its earlier signals.
    updateProgress();
}

void ProgressCardController::cancelBuild()
{
    if (session() != nullptr)
        session()->cancelBuild();
}

void ProgressCardController::updateProgress()
{
    const auto *building = session() ? std::get_if<BuildPhase::Building>(&session()->buildPhase().value) : nullptr;
    if (building == nullptr) {
        m_building = false;
        m_ticks.stop();
        return;
    }
    // Only the first progress of a build resets the fraction; otherwise the maximum below would
    // hold the new bar at the previous build's share.
    if (!m_building) {
        m_building = true;
        m_fraction = 0;
        m_ticks.start();
        // Takes the time now, as the timer first fires a second later and the stored time may be
        // from an earlier build.
        tick();
    }
    m_progress = building->progress;
    // A report of 0.3 after 0.4 leaves the fraction at 0.4.
    m_fraction = std::clamp(std::max(m_fraction, building->progress.fraction), 0.0, 1.0);
    Q_EMIT progressChanged();
    updateTimingText();
}

void ProgressCardController::tick()
{
    m_now = QDateTime::currentDateTimeUtc();
    updateTimingText();
}

void ProgressCardController::updateTimingText()
{
    // The time is invalid until the first build starts, so the line keeps its initial space.
    if (state() == nullptr || !m_now.isValid())
        return;
    const QDateTime started = session()->buildStartedAt();
    const QString text = timingText(started.isValid() ? std::optional(started) : std::nullopt, m_now, m_fraction);
    if (text == m_timingText)
        return;
    m_timingText = text;
    Q_EMIT timingTextChanged();
}

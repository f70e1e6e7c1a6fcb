#pragma once

#include "state/AppEnvironment.h"
#include "state/BuildActivity.h"
#include "state/BuildPhase.h"
#include "state/BuildWorkflow.h"
#include "state/LibraryStatus.h"
#include "state/StateChanges.h"
#include "plan/BuildPlanner.h"
#include "model/Audiobook.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// Binding the book, on the main thread: whether it can be bound, the build sheet's phase from the
// review to the outcome, when the build started, what the library made of the book, and whether
// the book was bound as it stands. The build itself runs in the build workflow, which moves the
// session on.
class BuildSession : public QObject, private BuildWorkflow::State
{
    Q_OBJECT

    Q_PROPERTY(BuildPhase buildPhase READ buildPhase NOTIFY buildPhaseChanged)
    Q_PROPERTY(BuildPhase::Kind phase READ phase NOTIFY buildPhaseChanged)
    Q_PROPERTY(LibraryStatus libraryStatus READ libraryStatus NOTIFY libraryStatusChanged)
    // Invalid until the first build starts.
    Q_PROPERTY(QDateTime buildStartedAt READ buildStartedAt NOTIFY buildStartedAtChanged)
    Q_PROPERTY(bool hasBuildTask READ hasBuildTask NOTIFY buildTaskChanged)
    Q_PROPERTY(bool wasBound READ wasBound NOTIFY wasBoundChanged)
    Q_PROPERTY(bool canBind READ canBind NOTIFY canBindChanged)

public:
    // The book being bound.
    class Book
    {
    public:
        virtual ~Book() = default;
        virtual const Audiobook &book() const = 0;
        // Sets the language the review detected, as one change of the book.
        virtual void setLanguage(const QString &language) = 0;
    };

    // Without tools no build starts.
    BuildSession(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools, StateChanges &changes,
                 Book &book, QObject *parent = nullptr);
    // Stops a running build and waits for its thread.
    ~BuildSession() override;

    const BuildPhase &buildPhase() const override { return *m_buildPhase; }
    // The build control moves the phase on; the cards are shown from it.
    void setBuildPhase(const BuildPhase &phase) override;
    BuildPhase::Kind phase() const { return m_buildPhase->kind(); }
    const LibraryStatus &libraryStatus() const override { return *m_libraryStatus; }
    QDateTime buildStartedAt() const { return m_buildStartedAt->value_or(QDateTime()); }
    bool hasBuildTask() const { return m_build.hasBuildTask(); }
    bool wasBound() const { return *m_wasBound; }
    bool canBind() const override { return *m_canBind; }
    // Whether the book is the one the last successful build saved.
    bool isSaved(const Audiobook &book) const { return m_savedBook == book; }

    // What the quit path waits on.
    BuildActivity &buildActivity() const { return m_build.activity(); }
    // Called once after each successful build.
    void setOnBuildSucceeded(std::function<void()> callback) { m_onBuildSucceeded = std::move(callback); }
    const std::function<void()> &onBuildSucceeded() const { return m_onBuildSucceeded; }

    // Checks the book and the output folder and shows the review card; asks for the folder first
    // when none is stored. Completes when the card is shown or the question was cancelled.
    Q_INVOKABLE QFuture<void> bind() { return m_build.bind(); }
    // Starts the build the review card allows. Completes after the build's outcome was shown and
    // the finished book was handed to the library.
    Q_INVOKABLE QFuture<void> startBuild() { return m_build.startBuild(); }
    // Asks the running build to stop; its end changes the phase.
    Q_INVOKABLE void cancelBuild() { m_build.cancelBuild(); }
    // Closes the review, result or failure card; ignored while building.
    Q_INVOKABLE void dismissBuildSheet();
    // The application is ending: the library hand-offs under way stop and may never answer.
    void stopLibraryHandOff() { m_build.stopLibraryHandOff(); }

    // Which units a build would copy and which it would re-encode; none until every chapter is
    // analysed ready.
    std::optional<BuildPlanner::Plan> buildPlan(const EncodingSettings &settings) const;
    // Bytes of the book a build with this plan would write.
    qint64 estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const;

    // For the state's publishing: no build sheet and no bound book, within a change.
    void reset();
    // `analysing` tells whether any chapter still waits for its analysis.
    void updateDerived(bool analysing);
    void emitDue() { m_fields.emitDue(*this); }

Q_SIGNALS:
    void buildPhaseChanged();
    void libraryStatusChanged();
    void buildStartedAtChanged();
    void buildTaskChanged();
    void wasBoundChanged();
    void canBindChanged();

private:
    template <typename T>
    using Field = HeldFields<BuildSession>::Field<T>;

    // What the build changes.
    const Audiobook &book() const override { return m_book.book(); }
    void showReview(const std::optional<QString> &language, const BindValidator::Report &report) override;
    void buildStarted(const BuildProgress &progress, const QDateTime &at) override;
    void buildSucceeded(const Audiobook &snapshot, const BuildResult &result) override;
    void setLibraryStatus(const LibraryStatus &status) override;
    void buildTaskEnded() override;

    Book &m_book;
    HeldFields<BuildSession> m_fields;

    Field<BuildPhase> m_buildPhase{&BuildSession::buildPhaseChanged};
    Field<LibraryStatus> m_libraryStatus{&BuildSession::libraryStatusChanged};
    Field<std::optional<QDateTime>> m_buildStartedAt{&BuildSession::buildStartedAtChanged};
    Field<bool> m_wasBound{&BuildSession::wasBoundChanged, false};
    Field<bool> m_canBind{&BuildSession::canBindChanged, false};
    std::optional<Audiobook> m_savedBook;
    std::function<void()> m_onBuildSucceeded;

    // Last, so that it stops its thread before the fields its results would reach go.
    BuildWorkflow m_build;
};

#pragma once

#include "state/AppEnvironment.h"
#include "state/BuildActivity.h"
#include "state/BuildPhase.h"
#include "state/LibraryStatus.h"
#include "plan/BindValidator.h"
#include "model/Audiobook.h"

#include <QFuture>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

// The build's state machine from the book to the saved file: the review, the build on its own
// thread with its progress, its outcome, and the hand-off to the library. Reports from the build's
// thread reach the main thread through the event queue; those of an earlier build are dropped.
class BuildWorkflow : public QObject
{
    Q_OBJECT

public:
    // The state the workflow reads and moves on. Each change is one change of the state.
    class State
    {
    public:
        virtual ~State() = default;
        virtual const Audiobook &book() const = 0;
        virtual const BuildPhase &buildPhase() const = 0;
        virtual const LibraryStatus &libraryStatus() const = 0;
        virtual bool canBind() const = 0;
        // Sets the detected language, if any, clears the library status and shows the review card.
        virtual void showReview(const std::optional<QString> &language, const BindValidator::Report &report) = 0;
        // Shows the progress card at `progress` for the new build task that started `at`.
        virtual void buildStarted(const BuildProgress &progress, const QDateTime &at) = 0;
        virtual void setBuildPhase(const BuildPhase &phase) = 0;
        // Keeps the book as it was built and shows the result card.
        virtual void buildSucceeded(const Audiobook &snapshot, const BuildResult &result) = 0;
        virtual void setLibraryStatus(const LibraryStatus &status) = 0;
        // The build task has let go of its handle.
        virtual void buildTaskEnded() = 0;
    };

    // Without tools no build starts.
    BuildWorkflow(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools, State &state,
                  QObject *parent = nullptr);
    // Stops a running build and waits for its thread.
    ~BuildWorkflow() override;

    bool hasBuildTask() const { return m_task != nullptr; }
    // What the quit path waits on.
    BuildActivity &activity() const { return *m_activity; }

    // Checks the book and the output folder and shows the review card; asks for the folder first
    // when none is stored. Completes when the card is shown or the question was cancelled.
    QFuture<void> bind();
    // Starts the build the review card allows. Completes after the build's outcome was shown and
    // the finished book was handed to the library.
    QFuture<void> startBuild();
    // Asks the running build to stop; its end changes the phase.
    void cancelBuild();
    // The application is ending: the library hand-offs under way stop and may never answer.
    void stopLibraryHandOff();

private:
    class BuildTask;
    using BuildOutcome = std::variant<BuildResult, std::exception_ptr>;

    void review();
    std::optional<QString> detectedLanguage() const;
    void applyProgress(quint64 generation, const BuildProgress &progress);
    void applyOutcome(const std::shared_ptr<BuildTask> &task, const BuildOutcome &outcome, const Audiobook &snapshot,
                      const QUrl &folder);
    void addToLibrary(const QUrl &file, const std::shared_ptr<BuildTask> &task);
    void applyLibraryAnswer(LibraryTarget target, const QUrl &file,
                            const std::optional<AppEnvironment::Library::Failure> &failure);
    void endBuildTask(const std::shared_ptr<BuildTask> &task);

    const AppEnvironment m_environment;
    const std::shared_ptr<const FFmpegTools> m_tools;
    State &m_state;
    const std::shared_ptr<BuildActivity> m_activity = std::make_shared<BuildActivity>();
    // Compared by identity.
    std::shared_ptr<BuildTask> m_task;
    // Counts the builds started, so that a report of an earlier build is recognised.
    quint64 m_generation = 0;
};

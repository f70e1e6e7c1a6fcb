/*
 * Takes a book from review to library hand-off, with one worker thread per build. The worker
 * touches no state itself: it queues progress and its outcome to the workflow's own thread, where
 * applyProgress and applyOutcome move the phase on. Progress is matched to its build by generation
 * number, while the outcome carries a weak reference to its task. Whichever way a build ends,
 * control reaches endBuildTask, which drops the handle and finishes the future startBuild
 * returned, unless the workflow is gone by then.
 */
#include "BuildWorkflow.h"

#include "text/BuildFailure.h"
#include "model/AppLogger.h"
#include "model/MetadataSuggester.h"
#include "model/RawValue.h"
#include "model/CancellationError.h"

#include <QPointer>
#include <QPromise>
#include <stdexcept>
#include <thread>

// One running build: its thread, the way to stop it, and the future that completes once its outcome
// was shown and the book was handed to the library.
class BuildWorkflow::BuildTask
{
public:
    // The promise is started here, so the future startBuild takes from it already counts as
    // running.
    explicit BuildTask(quint64 number) : generation(number) { promise.start(); }
    // The thread has posted its outcome as its last act, so this waits only for it to return.
    ~BuildTask() { stop(); }

    void stop()
    {
        // After a join the thread is no longer joinable, so the destructor may call this again
        // once the workflow has already stopped the task.
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
    }

    const quint64 generation;
    QPromise<void> promise;
    std::jthread thread;
};

namespace {

// Merges the lambdas into one callable whose overloads std::visit picks from by type. There is no
// catch-all case in describe, so a new kind of issue fails to compile until it gets its own text.
template <typename... Cases>
struct Overloaded : Cases...
{
    using Cases::operator()...;
};

// An issue as its case name with the labelled payload, for the log.
QString describe(const BindValidator::Issue &issue)
{
    using I = BindValidator::Issue;
    const auto quoted = [](const QString &text) { return u'"' + text + u'"'; };
    // An unreadable file named a.mp3 comes out as unreadableFile(fileName: "a.mp3"). std::visit
    // needs the same return type from each case, hence the explicit QString on those that
    // concatenate.
    return std::visit(
        Overloaded{
            [&](const I::UnreadableFile &c) -> QString { return "unreadableFile(fileName: " + quoted(c.fileName) + ')'; },
            [&](const I::MissingFile &c) -> QString { return "missingFile(fileName: " + quoted(c.fileName) + ')'; },
            [&](const I::DestinationMissing &c) -> QString { return "destinationMissing(path: " + quoted(c.path) + ')'; },
            [&](const I::DestinationNotWritable &c) -> QString {
                return "destinationNotWritable(path: " + quoted(c.path) + ')';
            },
            [](const I::LowResolutionCover &c) -> QString {
                return QStringLiteral("lowResolutionCover(side: ") + QString::number(c.side) + u')';
            },
            [](const I::NoChapters &) { return QStringLiteral("noChapters"); },
            [](const I::AnalysisPending &) { return QStringLiteral("analysisPending"); },
            [](const I::TitleMissing &) { return QStringLiteral("titleMissing"); },
            [](const I::NoAuthor &) { return QStringLiteral("noAuthor"); },
            [](const I::NoCover &) { return QStringLiteral("noCover"); },
        },
        issue.value);
}

// What a build that threw ended in: no value for a cancellation, else the failure card and the
// error as the log writes it.
struct Failure
{
    BuildFailure card;
    QString description;
};

// Rethrows the stored exception so that the catch clauses can sort it by type. The cancellation
// clause comes first, so that no broader clause takes a cancellation for a failure.
std::optional<Failure> failureOf(const std::exception_ptr &error, const QUrl &folder)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const std::exception &caught) {
        return Failure{BuildFailure::from(caught, folder), QString::fromUtf8(caught.what())};
    } catch (...) {
        const std::runtime_error unknown("unknown error");
        return Failure{BuildFailure::from(unknown, folder), QString::fromUtf8(unknown.what())};
    }
}

} // namespace

BuildWorkflow::BuildWorkflow(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools, State &state,
                             QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_tools(std::move(tools)), m_state(state)
{
}

BuildWorkflow::~BuildWorkflow()
{
    // An explicit stop joins the thread even when a library callback still shares the task and
    // would keep it from being destroyed here.
    if (m_task)
        m_task->stop();
}

void BuildWorkflow::stopLibraryHandOff()
{
    if (m_environment.library)
        m_environment.library->stop();
}

QFuture<void> BuildWorkflow::bind()
{
    if (!m_state.canBind())
        return QtFuture::makeReadyFuture();
    if (m_environment.settings->destinationFolder()) {
        review();
        return QtFuture::makeReadyFuture();
    }
    // QPromise cannot be copied, so a shared pointer keeps it alive in the callback after this
    // function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_environment.settings->chooseDestinationFolder(
        tr("Choose a folder for your audiobooks. You can change it later in Settings."),
        [self = QPointer(this), promise](bool chosen) {
            // The chooser does not block the window, so the book may have changed meanwhile.
            if (self && chosen && self->m_state.canBind())
                self->review();
            // Finished on each path, also when the question was cancelled or the workflow is gone,
            // so that a caller waiting on the future is released.
            promise->finish();
        });
    return promise->future();
}

void BuildWorkflow::review()
{
    const std::optional<QUrl> folder = m_environment.settings->destinationFolder();
    if (!folder)
        return;
    const std::optional<QString> language = detectedLanguage();
    // The language is set on a copy, so the report judges the book as it will stand once
    // showReview has applied the same language.
    Audiobook book = m_state.book();
    if (language)
        book.metadata.language = *language;
    const BindValidator::Report report = BindValidator::validate(book, *folder);
    for (const BindValidator::Issue &issue : std::as_const(report.issues))
        AppLogger::shared().info(QStringLiteral("Pre-flight: ") + describe(issue));
    m_state.showReview(language, report);
}

std::optional<QString> BuildWorkflow::detectedLanguage() const
{
    const Audiobook &book = m_state.book();
    // Only a book still carrying the system's language is examined; any other value is kept as a
    // choice already made. With system code "en", a book set to "de" is skipped, an "en" book
    // whose titles read as "de" yields "de", and one whose titles read as "en" yields nothing.
    if (book.metadata.language != BookMetadata::systemLanguageCode())
        return std::nullopt;
    QStringList texts{book.metadata.title};
    for (const Chapter &chapter : book.chapters)
        texts.append(chapter.title);
    const std::optional<QString> code = MetadataSuggester::detectLanguage(texts);
    if (!code || *code == book.metadata.language)
        return std::nullopt;
    AppLogger::shared().info(QStringLiteral("Language detected from titles: ") + *code);
    return code;
}

QFuture<void> BuildWorkflow::startBuild()
{
    // Points into the state's own variant, so it must not be used once buildStarted has replaced
    // the phase.
    const auto *reviewing = std::get_if<BuildPhase::Reviewing>(&m_state.buildPhase().value);
    if (!reviewing || !reviewing->report.canBind() || !m_tools)
        return QtFuture::makeReadyFuture();
    const std::optional<QUrl> folder = m_environment.settings->destinationFolder();
    if (!folder)
        return QtFuture::makeReadyFuture();

    // The worker builds from this copy, so edits made meanwhile do not reach it. The same copy
    // goes to buildSucceeded, which makes the saved book the one that was built.
    const Audiobook snapshot = m_state.book();
    const EncodingSettings settings = m_environment.settings->encodingSettings();
    // Set before the thread exists: a very short build could otherwise call finish first, and the
    // flag would then stay set with nothing running.
    m_activity->start();
    auto task = std::make_shared<BuildTask>(++m_generation);
    // Taken now because the task pointer is moved into m_task below and is null afterwards.
    const QFuture<void> future = task->promise.future();
    // The thread holds the task only weakly: the task owns the thread and joins it when it goes.
    task->thread = std::jthread([this, runner = m_environment.buildRunner, tools = m_tools,
                                 root = m_environment.workspaceRoot(), snapshot, settings, folder = *folder,
                                 activity = m_activity, generation = task->generation,
                                 weakTask = std::weak_ptr<BuildTask>(task)](std::stop_token stop) {
        // Called during the build, so it copies the progress into a queued call and returns
        // without waiting for the window.
        const auto forward = [this, generation](const BuildProgress &progress) {
            QMetaObject::invokeMethod(
                this, [this, generation, progress] { applyProgress(generation, progress); }, Qt::QueuedConnection);
        };
        BuildOutcome outcome;
        try {
            outcome = runner->build(*tools, root, snapshot, settings, folder, forward, stop);
        } catch (...) {
            // An exception leaving a thread's function would terminate the program, so it travels
            // to applyOutcome as a value.
            outcome = std::current_exception();
        }
        // Reached after success and failure alike, and through the thread's own shared pointer to
        // the activity.
        activity->finish();
        QMetaObject::invokeMethod(
            this,
            [this, weakTask, outcome, snapshot, folder] {
                if (const std::shared_ptr<BuildTask> running = weakTask.lock())
                    applyOutcome(running, outcome, snapshot, folder);
            },
            Qt::QueuedConnection);
    });
    // Stored before buildStarted, so hasBuildTask is already true when that change is published.
    // Even if the worker has finished by now, its outcome waits in the event queue and is applied
    // after the building phase is set.
    m_task = std::move(task);
    BuildProgress start;
    start.chapterCount = int(snapshot.chapters.size());
    m_state.buildStarted(start, m_environment.clock->now());
    return future;
}

void BuildWorkflow::applyProgress(quint64 generation, const BuildProgress &progress)
{
    const auto *building = std::get_if<BuildPhase::Building>(&m_state.buildPhase().value);
    // Drops a report from another build, one that finds the building card gone, and one that would
    // move the bar back. After 0.40 a report of 0.38 is ignored, while a second 0.40 passes and
    // can still update the other fields.
    if (generation != m_generation || !building || progress.fraction < building->progress.fraction)
        return;
    m_state.setBuildPhase(BuildPhase{BuildPhase::Building{progress}});
}

void BuildWorkflow::applyOutcome(const std::shared_ptr<BuildTask> &task, const BuildOutcome &outcome,
                                 const Audiobook &snapshot, const QUrl &folder)
{
    if (const auto *result = std::get_if<BuildResult>(&outcome)) {
        // The result card comes before the hand-off, so a slow or failing library does not hide
        // that the file was built.
        m_state.buildSucceeded(snapshot, *result);
        addToLibrary(result->outputURL, task);
        return;
    }
    // The outcome has two alternatives and the result was ruled out above, so this get cannot
    // throw.
    if (const std::optional<Failure> failure = failureOf(std::get<std::exception_ptr>(outcome), folder)) {
        AppLogger::shared().error(QStringLiteral("Build failed: ") + failure->description);
        m_state.setBuildPhase(BuildPhase{BuildPhase::Failed{failure->card}});
    } else {
        AppLogger::shared().info(QStringLiteral("Build cancelled by the user"));
        m_state.setBuildPhase(BuildPhase());
    }
    endBuildTask(task);
}

void BuildWorkflow::addToLibrary(const QUrl &file, const std::shared_ptr<BuildTask> &task)
{
    const LibraryTarget target = m_environment.settings->libraryTarget();
    if (target == LibraryTarget::none) {
        endBuildTask(task);
        return;
    }
    m_state.setLibraryStatus(LibraryStatus{LibraryStatus::Adding{target}});
    // The callback owns the task, so its promise can still be finished after a newer build has
    // replaced m_task.
    m_environment.library->add(file, target,
                               [self = QPointer(this), task, target, file](
                                   const std::optional<AppEnvironment::Library::Failure> &failure) {
                                   if (!self) {
                                       task->promise.finish();
                                       return;
                                   }
                                   self->applyLibraryAnswer(target, file, failure);
                                   self->endBuildTask(task);
                               });
}

// The log records the answer in either case; the status changes only while it still shows this
// target being added.
void BuildWorkflow::applyLibraryAnswer(LibraryTarget target, const QUrl &file,
                                       const std::optional<AppEnvironment::Library::Failure> &failure)
{
    // A later bind or reset has moved the status on; the late answer must not undo that.
    const bool current = m_state.libraryStatus() == LibraryStatus{LibraryStatus::Adding{target}};
    const QString name = rawValue(target);
    if (!failure) {
        if (current)
            m_state.setLibraryStatus(LibraryStatus{LibraryStatus::Added{target}});
        AppLogger::shared().info(QStringLiteral("Added to ") + name + QStringLiteral(": ") + file.toLocalFile());
    } else {
        if (current)
            m_state.setLibraryStatus(LibraryStatus{LibraryStatus::Failed{target, failure->message}});
        AppLogger::shared().warning(QStringLiteral("Could not add to ") + name + QStringLiteral(": ") + failure->description);
    }
}

void BuildWorkflow::endBuildTask(const std::shared_ptr<BuildTask> &task)
{
    // After a slow hand-off the user may already have started the next build; its handle stays.
    if (m_task == task) {
        // Reset before the notice, so that hasBuildTask reads false when the change is published.
        // The caller's pointer keeps the task alive for the promise below.
        m_task.reset();
        m_state.buildTaskEnded();
    }
    task->promise.finish();
}

// Does not join: the worker ends when the runner heeds the request, and the phase changes once its
// outcome arrives through the event queue.
void BuildWorkflow::cancelBuild()
{
    if (m_task)
        m_task->thread.request_stop();
}

// The operations of AppState that take the book from the editor to a saved file: binding, the
// build on its own thread, its outcome and the hand-off to the library.

#include "AppState.h"

#include "SizeEstimate.h"
#include "build/BindValidator.h"
#include "model/AppLogger.h"
#include "model/MetadataSuggester.h"
#include "model/RawValue.h"
#include "tools/CancellationError.h"

#include <QPointer>
#include <QPromise>
#include <stdexcept>
#include <thread>

// One running build: its thread, the way to stop it, and the future that completes once its outcome
// was shown and the book was handed to the library.
class AppState::BuildTask
{
public:
    // QPromise reports results only between start and finish, so the promise starts with the task
    // and is finished in endBuildTask, or by the library callback if the AppState is gone by then.
    explicit BuildTask(quint64 number) : generation(number) { promise.start(); }
    // The thread has posted its outcome as its last act, so this waits only for it to return.
    ~BuildTask()
    {
        // A task whose thread was never assigned, or was already joined by the AppState
        // destructor, has nothing to wait for. Joining such a thread again would throw.
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
    }

    // The value m_buildGeneration had when this build started. Progress posted by an earlier build
    // carries a smaller number and is dropped in applyProgress.
    const quint64 generation;
    // Finished after the library hand-off and not when the thread ends, so a caller waiting on the
    // future also waits for the library's answer.
    QPromise<void> promise;
    std::jthread thread;
};

namespace {

// Joins several lambdas into one visitor. The using declaration puts their call operators into one
// overload set; without it, a call would be ambiguous between the base classes.
template <typename... Cases>
struct Overloaded : Cases...
{
    using Cases::operator()...;
};

// An issue as its case name with the labelled payload, for the log.
QString describe(const BindValidator::Issue &issue)
{
    using I = BindValidator::Issue;
    // Puts a payload in double quotes, so a file name with spaces or an empty one stays
    // recognisable in the log.
    const auto quoted = [](const QString &text) { return u'"' + text + u'"'; };
    // Every alternative has its own case, so a new kind of issue does not compile until it is
    // described here. The cases that concatenate spell out QString because std::visit needs one
    // return type for all of them. A MissingFile for a.mp3 becomes missingFile(fileName: "a.mp3").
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
    // Goes into the Failed phase, while the description below goes only to the log.
    BuildFailure card;
    QString description;
};

// Sorts the error by rethrowing it, since an exception_ptr reveals its type only to a catch
// clause. The pointer must not be null: rethrowing a null one is undefined. The folder is passed
// on for the card.
std::optional<Failure> failureOf(const std::exception_ptr &error, const QUrl &folder)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // Caught ahead of std::exception, so a stopped build does not end as a failure card. The
        // empty result makes applyOutcome return to the default phase.
        return std::nullopt;
    } catch (const std::exception &caught) {
        return Failure{BuildFailure::from(caught, folder), QString::fromUtf8(caught.what())};
    } catch (...) {
        const std::runtime_error unknown("unknown error");
        return Failure{BuildFailure::from(unknown, folder), QString::fromUtf8(unknown.what())};
    }
}

} // namespace

// Only asks the import work and the library to stop and returns without waiting; a running build
// is not touched. A stop request cannot be withdrawn, so work that later takes a token from the
// same source finds it already stopped.
void AppState::stopBackgroundWork()
{
    m_importStop.request_stop();
    if (m_environment.library)
        m_environment.library->stop();
}

AppState::~AppState()
{
    // Queued results would reach a destroyed object: stop the import work and wait for its threads.
    m_importStop.request_stop();
    // Waits after the stop request, so tasks that watch their token can end early instead of
    // running to completion.
    m_importPool.waitForDone();
    // The build thread uses this object through a plain pointer, so it has to end before the
    // members go. Dropping m_buildTask would not ensure that, because a pending library callback
    // may share the task and delay its destructor.
    if (m_buildTask && m_buildTask->thread.joinable()) {
        m_buildTask->thread.request_stop();
        m_buildTask->thread.join();
    }
}

// Opens the review of the book, asking for a destination folder first if none is stored. The
// future is ready at once when nothing has to be asked or binding is not possible; otherwise it
// finishes when the chooser answers, whether or not a folder was stored.
QFuture<void> AppState::bind()
{
    if (!m_canBind)
        return QtFuture::makeReadyFuture();
    if (m_environment.settings->destinationFolder()) {
        continueBind();
        return QtFuture::makeReadyFuture();
    }
    // QPromise can only be moved, so a shared pointer lets the callback hold it and keep it alive
    // after this method has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_environment.settings->chooseDestinationFolder(
        tr("Choose a folder for your audiobooks. You can change it later in Settings."),
        [self = QPointer(this), promise](bool stored) {
            // The chooser does not block the window, so the book may have changed meanwhile.
            if (self && stored && self->m_canBind)
                self->continueBind();
            // Outside the condition, so that a declined chooser or a destroyed AppState still
            // releases whoever waits on the future.
            promise->finish();
        });
    return promise->future();
}

void AppState::continueBind()
{
    // Read again here, since the chooser path in bind reports only that a folder was stored, not
    // which one.
    const std::optional<QUrl> folder = m_environment.settings->destinationFolder();
    if (!folder)
        return;
    const Change change(*this);
    // Runs before the validation, so the report describes the book with its detected language.
    detectLanguageIfNeeded();
    BindValidator::Report report = BindValidator::validate(m_book, *folder);
    // The issues are logged before the report is moved into the phase below; afterwards it would
    // no longer hold them.
    for (const BindValidator::Issue &issue : std::as_const(report.issues))
        AppLogger::shared().info(QStringLiteral("Pre-flight: ") + describe(issue));
    // Clears what the previous build left behind. It also makes a library answer that is still on
    // its way count as outdated in applyLibraryAnswer.
    assign(m_libraryStatus, LibraryStatus(), Field::libraryStatus);
    assign(m_buildPhase, BuildPhase{BuildPhase::Reviewing{std::move(report)}}, Field::buildPhase);
}

// Replaces the book's language only while it still equals the system's code. On a system set to
// en, a book marked en whose titles read as German is switched to German, but a book marked fr is
// left alone.
void AppState::detectLanguageIfNeeded()
{
    if (m_book.metadata.language != BookMetadata::systemLanguageCode())
        return;
    // The book title and the chapter titles are judged together, which gives the detection more
    // text than a single title would.
    QStringList texts{m_book.metadata.title};
    for (const Chapter &chapter : std::as_const(m_book.chapters))
        texts.append(chapter.title);
    const std::optional<QString> code = MetadataSuggester::detectLanguage(texts);
    // Skipping an unchanged language avoids an edit of the book that changes nothing.
    if (!code || *code == m_book.metadata.language)
        return;
    AppLogger::shared().info(QStringLiteral("Language detected from titles: ") + *code);
    editMetadata([&](BookMetadata &metadata) { metadata.language = *code; });
}

// Starts the build on its own thread and moves the phase from Reviewing to Building. It does
// nothing unless a review is open, its report allows binding, the tools are there and a folder is
// set. The future finishes in endBuildTask, after success, failure or cancellation alike, so the
// phase tells how the build ended.
QFuture<void> AppState::startBuild()
{
    // Points into m_buildPhase, so it must not be used once the Building phase has been assigned
    // below.
    const auto *reviewing = std::get_if<BuildPhase::Reviewing>(&m_buildPhase.value);
    if (!reviewing || !reviewing->report.canBind() || !m_tools)
        return QtFuture::makeReadyFuture();
    const std::optional<QUrl> folder = m_environment.settings->destinationFolder();
    if (!folder)
        return QtFuture::makeReadyFuture();

    const Change change(*this);
    // The build works on this copy, so edits made meanwhile do not reach it. The same copy later
    // becomes m_savedBook, which therefore describes what was written and not what the editor
    // holds by then.
    const Audiobook snapshot = m_book;
    const EncodingSettings settings = m_environment.settings->encodingSettings();
    // Gives the sheet its chapter count before the first report arrives from the thread.
    BuildProgress start;
    start.chapterCount = int(snapshot.chapters.size());
    assign(m_buildPhase, BuildPhase{BuildPhase::Building{start}}, Field::buildPhase);
    assign(m_buildStartedAt, std::optional(m_environment.clock->now()), Field::buildStartedAt);
    m_buildActivity->start();

    // Raising the number here already outdates progress still queued from an earlier build, before
    // the new thread can post its own.
    auto task = std::make_shared<BuildTask>(++m_buildGeneration);
    const QFuture<void> future = task->promise.future();
    // The thread holds the task only weakly: the task owns the thread and joins it when it goes.
    task->thread = std::jthread([this, runner = m_environment.buildRunner, tools = *m_tools,
                                 root = m_environment.workspaceRoot(), snapshot, settings, folder = *folder,
                                 activity = m_buildActivity, generation = task->generation,
                                 weakTask = std::weak_ptr<BuildTask>(task)](std::stop_token stop) {
        // Called away from this object's thread, so it copies the progress and queues it. The
        // generation travels along because the call may run after the build it belongs to has
        // ended.
        const auto forward = [this, generation](const BuildProgress &progress) {
            QMetaObject::invokeMethod(
                this, [this, generation, progress] { applyProgress(generation, progress); }, Qt::QueuedConnection);
        };
        BuildOutcome outcome;
        // Nothing may escape the thread function, since an uncaught exception there ends the
        // program. Errors and cancellations travel as an exception_ptr and are told apart in
        // failureOf.
        try {
            outcome = runner->build(tools, root, snapshot, settings, folder, forward, stop);
        } catch (...) {
            outcome = std::current_exception();
        }
        // Placed after the catch, so the activity ends for a failed or cancelled build as well.
        activity->finish();
        QMetaObject::invokeMethod(
            this,
            [this, weakTask, outcome, snapshot, folder] {
                // Locked on this object's thread, not on the build thread. If the build thread
                // could hold the last reference, the task's destructor would run there and the
                // thread would try to join itself.
                if (const std::shared_ptr<BuildTask> running = weakTask.lock())
                    applyOutcome(running, outcome, snapshot, folder);
            },
            Qt::QueuedConnection);
    });
    // The thread may be done by now, but its outcome is queued and runs only after this method has
    // returned, so applyOutcome finds the handle in place.
    assign(m_buildTask, std::move(task), Field::buildTask);
    return future;
}

// Drops reports from an earlier build, reports that arrive when the phase is no longer Building,
// and steps backwards. At a fraction of 0.40 a late 0.35 is ignored, while another 0.40 is taken
// and can still update the other fields.
void AppState::applyProgress(quint64 generation, const BuildProgress &progress)
{
    const auto *building = std::get_if<BuildPhase::Building>(&m_buildPhase.value);
    if (generation != m_buildGeneration || !building || progress.fraction < building->progress.fraction)
        return;
    const Change change(*this);
    assign(m_buildPhase, BuildPhase{BuildPhase::Building{progress}}, Field::buildPhase);
}

// Turns the outcome into a phase: Finished for a result, Failed for an error, the default phase
// for a cancellation. Only a saved file goes on to the library; the other two end the task here.
void AppState::applyOutcome(const std::shared_ptr<BuildTask> &task, const BuildOutcome &outcome,
                            const Audiobook &snapshot, const QUrl &folder)
{
    // Lives outside the block so that the Change has ended before the hand-off starts;
    // addToLibrary and endBuildTask open their own.
    std::optional<QUrl> saved;
    {
        const Change change(*this);
        if (const auto *result = std::get_if<BuildResult>(&outcome)) {
            // Set before the callback runs, so the callback already sees the saved state.
            m_savedBook = snapshot;
            if (m_onBuildSucceeded)
                m_onBuildSucceeded();
            assign(m_buildPhase, BuildPhase{BuildPhase::Finished{*result}}, Field::buildPhase);
            saved = result->outputURL;
        } else if (const std::optional<Failure> failure = failureOf(std::get<std::exception_ptr>(outcome), folder)) {
            AppLogger::shared().error(QStringLiteral("Build failed: ") + failure->description);
            assign(m_buildPhase, BuildPhase{BuildPhase::Failed{failure->card}}, Field::buildPhase);
        } else {
            AppLogger::shared().info(QStringLiteral("Build cancelled by the user"));
            assign(m_buildPhase, BuildPhase(), Field::buildPhase);
        }
    }
    if (saved)
        addToLibrary(*saved, task);
    else
        endBuildTask(task);
}

// Hands the saved file to the chosen library and ends the task once it answers. With no target the
// task ends at once and the library status stays as continueBind left it.
void AppState::addToLibrary(const QUrl &file, const std::shared_ptr<BuildTask> &task)
{
    const LibraryTarget target = m_environment.settings->libraryTarget();
    if (target == LibraryTarget::none) {
        endBuildTask(task);
        return;
    }
    {
        // The Adding status must be in place before the call below, because applyLibraryAnswer
        // replaces the status only if it finds exactly this one.
        const Change change(*this);
        assign(m_libraryStatus, LibraryStatus{LibraryStatus::Adding{target}}, Field::libraryStatus);
    }
    // The callback holds the task strongly, so the promise survives until the answer even if
    // m_buildTask already belongs to the next build.
    m_environment.library->add(file, target,
                               [self = QPointer(this), task, target, file](
                                   const std::optional<AppEnvironment::Library::Failure> &failure) {
                                   if (!self) {
                                       // With the AppState gone there is no status to update, but
                                       // the future still has to complete.
                                       task->promise.finish();
                                       return;
                                   }
                                   // The status is settled before the task ends, so code
                                   // continuing on the future reads the final one.
                                   self->applyLibraryAnswer(target, file, failure);
                                   self->endBuildTask(task);
                               });
}

void AppState::applyLibraryAnswer(LibraryTarget target, const QUrl &file,
                                  const std::optional<AppEnvironment::Library::Failure> &failure)
{
    const Change change(*this);
    // A later bind or reset has moved the status on; the late answer must not undo that.
    const bool current = m_libraryStatus == LibraryStatus{LibraryStatus::Adding{target}};
    // The log lines below are written even for an outdated answer; only the status depends on it
    // being current.
    const QString name = rawValue(target);
    if (!failure) {
        if (current)
            assign(m_libraryStatus, LibraryStatus{LibraryStatus::Added{target}}, Field::libraryStatus);
        AppLogger::shared().info(QStringLiteral("Added to ") + name + QStringLiteral(": ") + file.toLocalFile());
    } else {
        if (current)
            assign(m_libraryStatus, LibraryStatus{LibraryStatus::Failed{target, failure->message}}, Field::libraryStatus);
        AppLogger::shared().warning(QStringLiteral("Could not add to ") + name + QStringLiteral(": ") + failure->description);
    }
}

// Clears the handle first and finishes the promise last, so code that continues on the future no
// longer finds this task in m_buildTask. The caller's reference keeps the task alive after the
// member lets go of it.
void AppState::endBuildTask(const std::shared_ptr<BuildTask> &task)
{
    {
        const Change change(*this);
        // After a slow hand-off the user may already have started the next build; its handle stays.
        if (m_buildTask == task)
            assign(m_buildTask, std::shared_ptr<BuildTask>(), Field::buildTask);
    }
    task->promise.finish();
}

// Only requests the stop. The phase remains Building until the thread posts its outcome, and a
// build that completes before noticing the request still ends as Finished. During the library
// hand-off the request has no effect, as the build is over by then.
void AppState::cancelBuild()
{
    if (m_buildTask)
        m_buildTask->thread.request_stop();
}

// Ignored while building, because applyProgress needs the Building phase to land on; cancelBuild
// is the way out of it. A library hand-off still under way continues, and its status is kept.
void AppState::dismissBuildSheet()
{
    if (m_buildPhase.is(BuildPhase::Kind::building))
        return;
    const Change change(*this);
    assign(m_buildPhase, BuildPhase(), Field::buildPhase);
}

// Gives a plan only when each chapter has been analysed successfully. With twelve chapters of
// which one is pending or failed there is no plan, just as for an empty book.
std::optional<BuildPlanner::Plan> AppState::buildPlan(const EncodingSettings &settings) const
{
    if (m_book.chapters.isEmpty())
        return std::nullopt;
    for (const Chapter &chapter : m_book.chapters) {
        if (!std::holds_alternative<Chapter::Analysis::Ready>(chapter.analysis.value))
            return std::nullopt;
    }
    return BuildPlanner::plan(m_book.chapters, settings);
}

// The plan should come from buildPlan with the same settings; nothing here checks that the two
// belong together.
qint64 AppState::estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const
{
    return SizeEstimate::estimatedSize(m_book, plan, settings);
}

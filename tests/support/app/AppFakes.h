#pragma once

// Stand-ins for everything the application state reaches outside itself, for the tests under
// tests/app.

#include "state/AppEnvironment.h"
#include "engine/EngineCoverReader.h"
#include "engine/EngineFolderScanner.h"
#include "engine/EngineHousekeeping.h"
#include "TestSupport.h"
#include "state/AppState.h"
#include "LogTail.h"
#include "model/TempWorkspace.h"
#include "model/CancellationError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace AppFakes {

struct Prompts : AppEnvironment::Prompts
{
    int newBookQuestions = 0;
    std::function<void(bool)> newBookAnswer;
    std::function<void(const QList<QUrl> &)> audioFilesAnswer;
    std::function<void(const QList<QUrl> &)> audioFoldersAnswer;
    std::function<void(const std::optional<QUrl> &)> coverFileAnswer;
    QStringList folderMessages;
    std::function<void(std::optional<QUrl>)> folderAnswer;

    void confirmNewAudiobook(std::function<void(bool)> answer) override
    {
        ++newBookQuestions;
        newBookAnswer = std::move(answer);
    }
    void chooseAudioFiles(std::function<void(const QList<QUrl> &)> answer) override
    {
        audioFilesAnswer = std::move(answer);
    }
    void chooseAudioFolders(std::function<void(const QList<QUrl> &)> answer) override
    {
        audioFoldersAnswer = std::move(answer);
    }
    void chooseCoverFile(std::function<void(const std::optional<QUrl> &)> answer) override
    {
        coverFileAnswer = std::move(answer);
    }
    void chooseFolder(const QString &message, const std::optional<QUrl> &,
                      std::function<void(std::optional<QUrl>)> answer) override
    {
        folderMessages.append(message);
        folderAnswer = std::move(answer);
    }
    // What the user was told: a title and a message each time.
    QList<QStringList> told;
    void tell(const QString &title, const QString &message) override { told.append({title, message}); }
};

struct Settings : AppEnvironment::Settings
{
    std::optional<QUrl> folder;
    EncodingSettings encoding;
    LibraryTarget target = LibraryTarget::none;
    bool sort = true;
    // The chooser's messages, and the answer the test gives: true stores `chosenFolder`.
    QStringList chooserMessages;
    std::function<void(bool)> chooserDone;
    std::optional<QUrl> chosenFolder;

    std::optional<QUrl> destinationFolder() override { return folder; }
    void chooseDestinationFolder(const QString &message, std::function<void(bool)> done) override
    {
        chooserMessages.append(message);
        chooserDone = std::move(done);
    }
    void answerChooser(bool choose)
    {
        if (choose)
            folder = chosenFolder;
        std::exchange(chooserDone, {})(choose);
    }
    EncodingSettings encodingSettings() const override { return encoding; }
    LibraryTarget libraryTarget() const override { return target; }
    bool sortWhenAdding() const override { return sort; }
};

struct Library : AppEnvironment::Library
{
    struct Request
    {
        QUrl file;
        LibraryTarget target;
        std::function<void(const std::optional<Failure> &)> answer;
    };
    QList<Request> requests;
    int stops = 0;

    void add(const QUrl &file, LibraryTarget target,
             std::function<void(const std::optional<Failure> &)> answer) override
    {
        requests.append({file, target, std::move(answer)});
    }
    void stop() override { ++stops; }
};

struct Clock : AppEnvironment::Clock
{
    QDateTime time = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QDateTime now() const override { return time; }
};

// A flag one thread waits for and another sets; never reset.
class Gate
{
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    // False when `stop` was requested first.
    bool wait(std::stop_token stop = {})
    {
        std::unique_lock lock(m_mutex);
        return m_condition.wait(lock, stop, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_condition;
    bool m_open = false;
};

// Runs, on the build's thread, the script the test gives for each build in turn.
struct BuildRunner : AppEnvironment::BuildRunner
{
    using Script = std::function<BuildResult(const ProgressHandler &, std::stop_token)>;

    std::mutex mutex;
    QList<Script> scripts;
    QList<Audiobook> books;
    QList<ProgressHandler> handlers;

    BuildResult build(const FFmpegTools &, const QUrl &, const Audiobook &book, const EncodingSettings &,
                      const QUrl &, const ProgressHandler &progress, std::stop_token stop) override
    {
        Script script;
        {
            const std::lock_guard lock(mutex);
            books.append(book);
            handlers.append(progress);
            script = scripts.takeFirst();
        }
        started.notify_all();
        return script(progress, stop);
    }

    // The handler that build number `build` was given, once that build has reached the runner, to
    // report late from the test's thread.
    ProgressHandler handler(qsizetype build)
    {
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return handlers.size() > build; });
        return handlers.at(build);
    }

    std::condition_variable started;
};

// A script that waits until the build is stopped, then ends as a cancelled build does.
inline BuildRunner::Script untilStopped()
{
    return [](const AppEnvironment::BuildRunner::ProgressHandler &, std::stop_token stop) -> BuildResult {
        Gate never;
        never.wait(stop);
        throw CancellationError();
    };
}

// A script that waits for `gate`, then succeeds with `result`; a stop ends it as cancelled.
inline BuildRunner::Script afterGate(std::shared_ptr<Gate> gate, BuildResult result)
{
    return [gate, result](const AppEnvironment::BuildRunner::ProgressHandler &, std::stop_token stop) {
        if (!gate->wait(stop))
            throw CancellationError();
        return result;
    };
}

// Every fake at hand, and an environment made of them.
struct Environment
{
    std::shared_ptr<Prompts> prompts = std::make_shared<Prompts>();
    std::shared_ptr<Settings> settings = std::make_shared<Settings>();
    std::shared_ptr<Library> library = std::make_shared<Library>();
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    std::shared_ptr<BuildRunner> runner = std::make_shared<BuildRunner>();
    std::function<FFmpegTools()> locateTools = [] { return TestSupport::tools(); };
    // The engine's own reading of folders and covers and its sweep, on the tests' files.
    std::shared_ptr<AppEnvironment::FolderScanner> scanner = std::make_shared<EngineFolderScanner>();
    std::shared_ptr<AppEnvironment::CoverReader> coverReader = std::make_shared<EngineCoverReader>();
    std::shared_ptr<AppEnvironment::Housekeeping> housekeeping = std::make_shared<EngineHousekeeping>();

    AppEnvironment make() const
    {
        AppEnvironment environment;
        environment.prompts = prompts;
        environment.settings = settings;
        environment.library = library;
        environment.clock = clock;
        environment.buildRunner = runner;
        environment.locateTools = [locate = locateTools] { return std::make_shared<const FFmpegTools>(locate()); };
        environment.folderScanner = scanner;
        environment.coverReader = coverReader;
        environment.housekeeping = housekeeping;
        environment.workspaceRoot = [] { return TempWorkspace::root(); };
        return environment;
    }
};

using TestSupport::waitFor;
using ::LogTail;
using ::logSince;

// Builds the book as it stands from a review card that allows it, with a build that succeeds at
// once, and closes the result card: the state then holds the book as built and is idle again.
inline bool buildAsItStands(AppState &state, Environment &fakes)
{
    if (!fakes.settings->folder)
        fakes.settings->folder = QUrl::fromLocalFile(QDir::tempPath());
    {
        const std::lock_guard lock(fakes.runner->mutex);
        fakes.runner->scripts.append(
            [](const AppEnvironment::BuildRunner::ProgressHandler &, std::stop_token) { return BuildResult(); });
    }
    state.buildSession()->setBuildPhase(BuildPhase{BuildPhase::Reviewing{}});
    if (!waitFor(state.buildSession()->startBuild()) || state.buildSession()->phase() != BuildPhase::Kind::finished)
        return false;
    state.buildSession()->dismissBuildSheet();
    return state.buildSession()->wasBound();
}

} // namespace AppFakes

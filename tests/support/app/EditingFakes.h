#pragma once

// Stand-ins for the analysis, the cover normalising, the clipboard, the beep and the file manager,
// for the tests of the import, the chapter editing and the cover operations.

#include "AppFakes.h"
#include "text/AppTranslations.h"
#include "tools/AudioAnalyzer.h"
#include "tools/CoverProcessor.h"

#include <QThread>
#include <atomic>

namespace EditingFakes {

using AppFakes::Gate;

// The engine's analysis, noting how it was called and on which thread each result was handed over.
struct RecordingAnalyzer : AppEnvironment::Analyzer
{
    std::atomic<int> maxConcurrent = 0;
    std::atomic<bool> calledOnMainThread = false;

    void analyze(const FFmpegTools &tools, const QList<QUrl> &files, int concurrent,
                 const AudioAnalyzer::ResultHandler &onResult, std::stop_token stop) override
    {
        maxConcurrent = concurrent;
        if (QThread::currentThread() == qApp->thread())
            calledOnMainThread = true;
        AudioAnalyzer(tools).analyze(files, concurrent, onResult, stop);
    }
};

// An analysis whose results the test hands over one at a time.
class ManualAnalyzer : public AppEnvironment::Analyzer
{
public:
    void analyze(const FFmpegTools &, const QList<QUrl> &files, int, const AudioAnalyzer::ResultHandler &onResult,
                 std::stop_token stop) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_batches.append(files);
        }
        for (qsizetype left = files.size(); left > 0; --left) {
            std::unique_lock lock(m_mutex);
            if (!m_condition.wait(lock, stop, [this] { return !m_outcomes.isEmpty(); }))
                return;
            const auto [url, outcome] = m_outcomes.takeFirst();
            lock.unlock();
            onResult(url, outcome);
        }
    }

    void deliver(const QUrl &url, const AudioAnalyzer::Outcome &outcome)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_outcomes.append({url, outcome});
        }
        m_condition.notify_all();
    }

    qsizetype batchCount()
    {
        const std::lock_guard lock(m_mutex);
        return m_batches.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_condition;
    QList<QList<QUrl>> m_batches;
    QList<std::pair<QUrl, AudioAnalyzer::Outcome>> m_outcomes;
};

// The engine's normalising; with gates set, each call waits for its own gate, in call order.
class Normaliser : public AppEnvironment::CoverNormaliser
{
public:
    CoverProcessor::Result normalize(const QByteArray &imageData, int maxSide, std::stop_token stop) override
    {
        std::shared_ptr<Gate> gate;
        {
            const std::lock_guard lock(m_mutex);
            ++m_calls;
            if (!m_gates.isEmpty())
                gate = m_gates.takeFirst();
        }
        if (gate)
            gate->wait(stop);
        return CoverProcessor::normalize(imageData, maxSide, stop);
    }

    std::shared_ptr<Gate> addGate()
    {
        const std::lock_guard lock(m_mutex);
        m_gates.append(std::make_shared<Gate>());
        return m_gates.last();
    }

    int calls()
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    QList<std::shared_ptr<Gate>> m_gates;
    int m_calls = 0;
};

struct Clipboard : AppEnvironment::Clipboard
{
    QList<QUrl> files;
    std::optional<QByteArray> image;

    QList<QUrl> fileUrls() const override { return files; }
    std::optional<QByteArray> imageData() const override { return image; }
};

struct Beep : AppEnvironment::Beep
{
    int count = 0;
    void beep() override { ++count; }
};

// A file manager that shows the files or, when told to, finds nothing to show them with.
struct FileRevealer : AppEnvironment::FileRevealer
{
    QList<QList<QUrl>> requests;
    bool fails = false;
    void reveal(const QList<QUrl> &files, std::function<void()> failed) override
    {
        requests.append(files);
        if (fails)
            failed();
    }
};

// The state's fakes together with those of AppFakes.
struct Environment : AppFakes::Environment
{
    std::shared_ptr<AppEnvironment::Analyzer> analyzer = std::make_shared<RecordingAnalyzer>();
    std::shared_ptr<Normaliser> normaliser = std::make_shared<Normaliser>();
    std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>();
    std::shared_ptr<Beep> beep = std::make_shared<Beep>();
    std::shared_ptr<FileRevealer> revealer = std::make_shared<FileRevealer>();

    AppEnvironment make() const
    {
        AppEnvironment environment = AppFakes::Environment::make();
        environment.analyzer = analyzer;
        environment.coverNormaliser = normaliser;
        environment.clipboard = clipboard;
        environment.beep = beep;
        environment.fileRevealer = revealer;
        return environment;
    }
};

inline QList<QUrl> files(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

inline QStringList titles(const AppState &state)
{
    QStringList list;
    for (const Chapter &chapter : state.book().chapters)
        list.append(chapter.title);
    return list;
}

} // namespace EditingFakes

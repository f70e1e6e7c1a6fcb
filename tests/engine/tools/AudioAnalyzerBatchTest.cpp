/*
 * Checks how AudioAnalyzer runs a batch: the limit on probes at one time, the order of delivery,
 * cancelling, failures per file and a callback that throws. The ffprobe it starts is a shell
 * script, mostly the one from stubProbe(), which leaves records in a state folder. The tests read
 * these records during or after the batch, while a Collector gathers what the handler receives.
 * init() makes a new temporary folder before each test, so the records of one test never reach the
 * next. The script looks up its input under /proc, so it needs Linux.
 */
#include "TestSupport.h"
#include "tools/AudioAnalyzer.h"
#include "tools/FFArgument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Records of one stub run: a line per start in "starts", the number of runs alive at each start in
// "counts" and each run's pid in "pids". A file named "slow" waits until three results have been
// handed over (a file "delivered.<n>" each, made by the test's handler), at most a minute; every run
// waits for the number of seconds in `delay` and then prints a minimal analysis.
QByteArray stubProbe(const QString &stateDirectory, const QByteArray &delay)
{
    // The path stands between single quotes in the script, so it must hold none. The order of the
    // records matters: the pid comes before the start, so whoever sees three starts can read three
    // pids, and the "running" file comes before the count, so a run counts itself. That file is
    // removed before the analysis is printed, so a finished run is not counted by the one that
    // takes its place.
    const QByteArray state = QFile::encodeName(stateDirectory);
    // ffprobe reads its file through the descriptor the run inherits; the record names the file.
    return "state='" + state + "'\n"
           "for last; do :; done\n"
           "last=\"file:$(readlink /proc/$$/fd/3)\"\n"
           "echo $$ >> \"$state/pids\"\n"
           ": > \"$state/running.$$\"\n"
           "ls \"$state\" | grep -c '^running\\.' >> \"$state/counts\"\n"
           "echo \"$last\" >> \"$state/starts\"\n"
           "case \"$last\" in *slow*)\n"
           "  for i in $(seq 600); do\n"
           "    [ \"$(ls \"$state\" | grep -c '^delivered\\.')\" -ge 3 ] && break\n"
           "    sleep 0.1\n"
           "  done ;;\n"
           "esac\n"
           "sleep " + delay + "\n"
           "rm \"$state/running.$$\"\n"
           "echo '{\"streams\":[{\"codec_type\":\"audio\",\"codec_name\":\"aac\",\"duration\":\"1.5\"}]}'\n";
}

QStringList lines(const QString &path)
{
    // Skipping empty parts drops the one after the last newline, so the size is the number of
    // lines echoed.
    return QString::fromUtf8(TestSupport::fileContents(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}


// Collects what a batch delivers and notes any overlapping callback.
class Collector
{
public:
    void operator()(const QUrl &url, const AudioAnalyzer::Outcome &outcome)
    {
        // exchange() reads and sets in one step, so of two calls entering together one must find
        // the flag set. The lock is taken after this; held around the whole call it would hide an
        // overlap.
        if (m_inside.exchange(true))
            m_overlapped = true;
        {
            std::lock_guard lock(m_lock);
            m_results.append({url, outcome});
        }
        m_inside = false;
    }

    QList<std::pair<QUrl, AudioAnalyzer::Outcome>> results() const
    {
        // Returns a copy made under the lock, so a caller can loop over it while a batch still
        // delivers.
        std::lock_guard lock(m_lock);
        return m_results;
    }
    QList<QUrl> deliveredURLs() const
    {
        QList<QUrl> delivered;
        for (const auto &result : results())
            delivered.append(result.first);
        return delivered;
    }
    qsizetype count() const { return results().size(); }
    bool overlapped() const { return m_overlapped; }

private:
    mutable std::mutex m_lock;
    QList<std::pair<QUrl, AudioAnalyzer::Outcome>> m_results;
    std::atomic<bool> m_inside = false;
    std::atomic<bool> m_overlapped = false;
};

AudioAnalyzer::ResultHandler handler(Collector &collector)
{
    // Holds the collector by reference, so the collector has to outlive the batch.
    return [&collector](const QUrl &url, const AudioAnalyzer::Outcome &outcome) { collector(url, outcome); };
}

} // namespace

class AudioAnalyzerBatchTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString state(const QString &name = {}) const { return QDir(m_dir->filePath("state")).filePath(name); }

    // The file `name` in the books folder, made empty: the stub tools say what it holds.
    QUrl book(const QString &name) const
    {
        return QUrl::fromLocalFile(TestSupport::fixtureFile(m_dir->filePath("books"), name, {}));
    }

    // Single digits keep list order and text order the same, which tenWithALimitOfThree() relies
    // on when it compares sorted records; with eleven files, file10 would sort before file2.
    QList<QUrl> urls(int count) const
    {
        QList<QUrl> list;
        for (int i = 0; i < count; ++i)
            list.append(book(QStringLiteral("file%1.mp3").arg(i)));
        return list;
    }

    // An analyzer whose ffprobe is `ffprobeBody`; the ffmpeg beside it is never run.
    AudioAnalyzer stubAnalyzer(const QByteArray &ffprobeBody) const
    {
        const QString tools = m_dir->filePath("tools");
        // QVERIFY returns without a value, which a function returning an analyzer cannot do, so a
        // failed write ends the program.
        if (TestSupport::writeScript(tools, "ffmpeg", "exit 1\n").isEmpty()
            || TestSupport::writeScript(tools, "ffprobe", ffprobeBody).isEmpty())
            qFatal("cannot write the stub tools");
        return AudioAnalyzer(FFmpegTools(QUrl::fromLocalFile(tools)));
    }

    QList<int> runningAtEachStart() const
    {
        QList<int> counts;
        for (const QString &line : lines(state("counts")))
            counts.append(line.toInt());
        return counts;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath("tools"));
        QVERIFY(QDir(m_dir->path()).mkpath("state"));
        QVERIFY(QDir(m_dir->path()).mkpath("books"));
    }

    void tenWithALimitOfThree()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0.5"));
        const QList<QUrl> files = urls(10);
        Collector collector;
        analyzer.analyze(files, 3, handler(collector));

        QStringList started;
        for (const QUrl &url : files)
            started.append(FFArgument::path(url));
        QStringList recorded = lines(state("starts"));
        recorded.sort();
        QCOMPARE(recorded, started);
        const QList<int> counts = runningAtEachStart();
        QCOMPARE(counts.size(), 10);
        // More than 3 would break the limit, and fewer would mean that a free place was not
        // filled.
        QCOMPARE(*std::max_element(counts.begin(), counts.end()), 3);

        QList<QUrl> delivered = collector.deliveredURLs();
        std::sort(delivered.begin(), delivered.end(), [](const QUrl &a, const QUrl &b) { return a.path() < b.path(); });
        QCOMPARE(delivered, files);
        for (const auto &[url, outcome] : collector.results()) {
            QVERIFY(std::holds_alternative<AudioFileInfo>(outcome));
            QCOMPARE(std::get<AudioFileInfo>(outcome).url, url);
            QCOMPARE(std::get<AudioFileInfo>(outcome).duration, 1.5);
        }
        QVERIFY(!collector.overlapped());
    }

    void fewerFilesThanTheLimitStartTogether()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0.5"));
        Collector collector;
        analyzer.analyze(urls(2), AudioAnalyzer::defaultMaxConcurrent, handler(collector));
        QCOMPARE(runningAtEachStart().size(), 2);
        // The first run may count itself alone or already see the second, so a 2 is looked for
        // anywhere in the list.
        QVERIFY(runningAtEachStart().contains(2));
        QCOMPARE(collector.count(), 2);
    }

    void resultsArriveInCompletionOrder()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0"));
        const QList<QUrl> files{book("slow.mp3"), book("a.mp3"), book("b.mp3"), book("c.mp3")};
        Collector collector;
        const QString delivered = state("delivered.");
        // One of the two places is held by the slow file while a, b and c pass through the other
        // in turn. The third of them makes "delivered.3", which lets the slow run go, so the first
        // file of the list arrives last.
        analyzer.analyze(files, 2, [&](const QUrl &url, const AudioAnalyzer::Outcome &outcome) {
            collector(url, outcome);
            QFile(delivered + QString::number(collector.count())).open(QIODevice::WriteOnly);
        });
        QCOMPARE(collector.deliveredURLs(), (QList<QUrl>{files[1], files[2], files[3], files[0]}));
    }

    void limitZeroStartsNothing()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0"));
        Collector collector;
        analyzer.analyze(urls(3), 0, handler(collector));
        analyzer.analyze({}, 3, handler(collector));
        QCOMPARE(collector.count(), 0);
        QVERIFY(!QFile::exists(state("starts")));
    }

    void cancellingKillsTheRunningAndStartsNoMore()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "300"));
        Collector collector;
        std::stop_source stop;
        std::jthread batch([&] { analyzer.analyze(urls(10), 3, handler(collector), stop.get_token()); });
        QTRY_COMPARE_WITH_TIMEOUT(lines(state("starts")).size(), 3, 20'000);
        const QStringList pids = lines(state("pids"));

        stop.request_stop();
        batch.join();

        QCOMPARE(lines(state("starts")).size(), 3);
        // The three runs that had started are delivered as cancelled; the seven files still
        // waiting are not delivered at all.
        QCOMPARE(collector.count(), 3);
        for (const auto &[url, outcome] : collector.results())
            QVERIFY2(std::holds_alternative<CancellationError>(outcome), qPrintable(url.toString()));
        // Signal 0 sends nothing and only asks for the process. ESRCH means it is gone and its
        // exit status collected, as a zombie would still be found.
        for (const QString &pid : pids)
            QVERIFY2(::kill(pid.toInt(), 0) != 0 && errno == ESRCH, qPrintable(pid));
        QVERIFY(!collector.overlapped());
    }

    void singleAnalysisStopsBeforeStarting()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0"));
        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancellationError, analyzer.analyze(book("a.mp3"), stop.get_token()));
        QVERIFY(!QFile::exists(state("starts")));
    }

    void failuresAreDeliveredPerFile()
    {
        // An interpreter that does not exist makes the start itself fail.
        const QString tools = m_dir->filePath("tools");
        QVERIFY(!TestSupport::writeScript(tools, "ffmpeg", "exit 1\n").isEmpty());
        QVERIFY(TestSupport::writeFileContents(QDir(tools).filePath("ffprobe"), "#!/nonexistent/interpreter\n"));
        // The execute permission lets the start get as far as the missing interpreter.
        QVERIFY(QFile::setPermissions(QDir(tools).filePath("ffprobe"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const AudioAnalyzer unlaunchable{FFmpegTools(QUrl::fromLocalFile(tools))};
        try {
            unlaunchable.analyze(book("a.mp3"));
            QFAIL("analysed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error.kind(), FFmpegError::Kind::launchFailed);
        }

        Collector collector;
        unlaunchable.analyze(urls(2), 2, handler(collector));
        QCOMPARE(collector.count(), 2);
        // In a batch the failure arrives as an outcome where the single analysis throws it, and
        // the second file still gets its turn.
        for (const auto &[url, outcome] : collector.results()) {
            QVERIFY(std::holds_alternative<FFmpegError>(outcome));
            QCOMPARE(std::get<FFmpegError>(outcome).kind(), FFmpegError::Kind::launchFailed);
        }

        // This probe starts but fails, so the error is of another type, and its details are what
        // the script wrote to standard error, without the line end.
        const AudioAnalyzer failing = stubAnalyzer("echo 'broken file' >&2\nexit 1\n");
        Collector failures;
        failing.analyze(urls(1), 2, handler(failures));
        QCOMPARE(failures.count(), 1);
        const AudioAnalyzer::Outcome outcome = failures.results().first().second;
        QVERIFY(std::holds_alternative<AudioAnalysisError>(outcome));
        QCOMPARE(std::get<AudioAnalysisError>(outcome), AudioAnalysisError::unreadable("broken file"));
    }

    void aThrowingCallbackStopsTheBatch()
    {
        const AudioAnalyzer analyzer = stubAnalyzer(stubProbe(state(), "0"));
        int calls = 0;
        const auto throwing = [&calls](const QUrl &, const AudioAnalyzer::Outcome &) {
            ++calls;
            throw std::runtime_error("callback failed");
        };
        // With one place, the exception leaves the first callback before a second run starts, so
        // five files give one call and one start, and the caller of analyze() receives the
        // exception.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, analyzer.analyze(urls(5), 1, throwing));
        QCOMPARE(calls, 1);
        QCOMPARE(lines(state("starts")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(AudioAnalyzerBatchTest)
#include "AudioAnalyzerBatchTest.moc"

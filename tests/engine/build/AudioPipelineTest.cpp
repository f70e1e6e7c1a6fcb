/*
 * Runs the audio pipeline with shell scripts in place of the real tools and checks the bytes the
 * writer receives, the deliveries returned, the progress, the choice of error and the end of the
 * processes. init() sets up a new folder with the stubs and a default writer; role() adds the
 * script that an argument such as role=reader1 selects, so a test writes its roles before it calls
 * stream(). Readers can run ahead of their turn, yet the writer's file "out" must hold their
 * output in input order. Some scripts leave their pid in a file, through which a test can follow
 * the process.
 */
#include "StandInTools.h"
#include "TestSupport.h"

#include "build/AudioPipeline.h"
#include "base/FileStamp.h"
#include "model/BuildError.h"
#include "LogTail.h"
#include "model/CancellationError.h"
#include "tools/FFArgument.h"
#include "model/FFmpegError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <csignal>
#include <mutex>
#include <thread>

using RawFormat = AudioPipeline::RawFormat;
using Delivery = AudioPipeline::Delivery;
using namespace StandInTools;

namespace {

struct Report
{
    int index;
    // Counts over the whole stream, not within the input at `index`.
    double fraction;
};

// Keeps the progress calls in the order they arrive. The lock lets the handler run on another
// thread than the one that reads the list, and reports() returns a copy so that nothing is read
// outside the lock.
class ReportLog
{
public:
    AudioPipeline::Progress handler()
    {
        // Captures `this`, so the log has to outlive the stream() call it is passed to.
        return [this](int index, double fraction) {
            const std::lock_guard guard(m_lock);
            m_reports.push_back({index, fraction});
        };
    }
    std::vector<Report> reports()
    {
        const std::lock_guard guard(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::vector<Report> m_reports;
};

} // namespace

Q_DECLARE_METATYPE(AudioPipeline::Window)

class AudioPipelineTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the pipeline, so that on destruction the pipeline goes first, while the
    // folder with its tools still exists.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<AudioPipeline> m_pipeline;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Writing a name again replaces its script, as tests do with the writer from init(). A failed
    // QVERIFY in a helper leaves only the helper: the test is marked as failed, but its caller
    // goes on.
    void role(const QString &name, const QByteArray &body) { QVERIFY(writeRole(m_dir->path(), name, body)); }
    QList<AudioFileInfo> inputs(const QList<double> &durations) const { return StandInTools::inputs(m_dir->path(), durations); }

    static QStringList writer() { return {QStringLiteral("role=writer")}; }
    static AudioPipeline::ReaderArguments readers()
    {
        return [](int i) { return QStringList{QStringLiteral("role=reader%1").arg(i)}; };
    }
    // Readers that read their inputs' files, as the build's readers read its sources.
    static AudioPipeline::ReaderArguments sourceReaders(const QList<AudioFileInfo> &infos)
    {
        // The list is copied into the lambda, which can then outlive the caller's list. The index
        // is the input's position, so reader i is given the file of infos[i].
        return [infos](int i) {
            return QStringList{QStringLiteral("role=reader%1").arg(i), QStringLiteral("-i"), FFArgument::path(infos[i].url),
                               QStringLiteral("pipe:1")};
        };
    }

    pid_t pidOf(const QString &name, int waitMilliseconds = 5000)
    {
        // A script writes its pid some time after it was started. Until then the file is missing
        // or empty, which does not parse as a positive number, so the loop looks again every 10 ms
        // until the wait is used up.
        for (int waited = 0; waited < waitMilliseconds; waited += 10) {
            bool ok = false;
            const pid_t pid = pid_t(TestSupport::fileContents(path(name)).trimmed().toInt(&ok));
            if (ok && pid > 0)
                return pid;
            QTest::qWait(10);
        }
        return -1;
    }

    // Streams the inputs, titled "One" and "Two", through readers of their files.
    void streamSources(const QList<AudioFileInfo> &infos)
    {
        m_pipeline->stream(TestSupport::unitRecords(infos, {"One", "Two"}), writer(), sourceReaders(infos));
    }

    // The BuildError that `body` threw; nothing when it threw none.
    template <typename Body>
    std::optional<BuildError> buildErrorOf(Body body)
    {
        // Only a BuildError is turned into a value. An exception of an unrelated type leaves the
        // helper and fails the test, so it cannot pass for "no error".
        try {
            body();
        } catch (const BuildError &error) {
            return error;
        }
        return std::nullopt;
    }

    // Hands over whatever `body` threw as a pointer, or null if it threw nothing. A body run on a
    // thread needs this: an exception that left the thread's function would end the program.
    template <typename Body>
    std::exception_ptr failureOf(Body body)
    {
        try {
            body();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const FFmpegTools tools = TestSupport::stubTools(m_dir->path(), ffmpegStub, ffprobeStub);
        m_pipeline.emplace(tools);
        // exec lets cat take over the shell's process, so the pid written just before stays that
        // of the process reading the stream.
        role(QStringLiteral("writer"), "echo $$ > \"$(dirname \"$0\")/writer.pid\"\nexec cat > \"$(dirname \"$0\")/out\"\n");
    }

    void joinsTheReadersInInputOrder()
    {
        // The first reader is the slowest to start, so readers started ahead finish before it.
        role(QStringLiteral("reader0"), "sleep 0.3; head -c 200000 /dev/zero | tr '\\0' a\n");
        // More than the 65536 bytes a Linux pipe holds by default, so this output cannot simply
        // wait in the pipe while reader0 sleeps.
        role(QStringLiteral("reader1"), "head -c 300000 /dev/zero | tr '\\0' b\n");
        role(QStringLiteral("reader2"), "printf ccccc\n");
        // For PCM a reader without any output is no failure; it counts as a delivery of 0 bytes.
        role(QStringLiteral("reader3"), "exit 0\n");
        const QList<Delivery> delivered = m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1, 1, 1}), {}), writer(), readers());
        // The second number of a delivery is its count of AAC frames, which stays 0 in a stream
        // that is not ADTS.
        QCOMPARE(delivered, (QList<Delivery>{{200000, 0}, {300000, 0}, {5, 0}, {0, 0}}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))),
                 QByteArray(200000, 'a') + QByteArray(300000, 'b') + QByteArray(5, 'c'));
    }

    void passesOnOnlyEachReadersWindow()
    {
        // The first window starts inside its reader's output, the second ends before it: that reader
        // is stopped there, however much it would still write.
        role(QStringLiteral("reader0"), "printf aaaabbbb\n");
        role(QStringLiteral("reader1"), "printf cccc; exec head -c 100000000 /dev/zero\n");
        // A window gives the start, the end and the length of the reader's whole output, in bytes.
        // {4, 8, 8} keeps bytes 4 to 7, "bbbb"; {0, 3, 100000004} keeps "ccc" of 4 + 100000000
        // bytes.
        const QList<AudioPipeline::Window> windows = {{4, 8, 8}, {0, 3, 100000004}};
        const QList<Delivery> delivered = m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1}), {}), writer(),
                                                             readers(), RawFormat::pcm, {}, {}, windows);
        // A delivery counts what was passed on, 8 - 4 = 4 and 3 - 0 = 3 bytes, not what the reader
        // wrote.
        QCOMPARE(delivered, (QList<Delivery>{{4, 0}, {3, 0}}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("bbbbccc"));
    }

    void aReaderThatDeliversOtherThanItsWholeIsACountNotReproduced_data()
    {
        QTest::addColumn<AudioPipeline::Window>("window");
        // The rows are set against a reader that prints 8 bytes. A whole of 12 is not reached,
        // whether the window begins at the start or inside the output, and a whole of 6 is overrun
        // by two.
        QTest::newRow("shorter than its window") << AudioPipeline::Window{0, 12, 12};
        QTest::newRow("ends inside its window") << AudioPipeline::Window{2, 10, 12};
        QTest::newRow("longer than its whole") << AudioPipeline::Window{0, 6, 6};
    }

    // A reader of a file that did not change delivered other than it was counted at: the count is
    // wrong, not the file, which is told changed only by its stamp.
    void aReaderThatDeliversOtherThanItsWholeIsACountNotReproduced()
    {
        QFETCH(AudioPipeline::Window, window);
        role(QStringLiteral("reader0"), "printf 01234567\n");
        QVERIFY_THROWS_EXCEPTION(AudioPipeline::CountNotReproduced,
                                 m_pipeline->stream(TestSupport::unitRecords(inputs({1}), {"One"}), writer(), readers(),
                                                    RawFormat::pcm, {}, {}, {window}));
    }

    void reportsProgressInInputOrder()
    {
        // Prints a progress block as ffmpeg writes it, on standard error because standard output
        // carries the audio. The time is in microseconds, so 4000000 stands for 4 s.
        const auto report = [](const char *microseconds) {
            return QByteArray("printf 'out_time_us=") + microseconds + "\\nprogress=continue\\n' >&2\n";
        };
        // The delay lets the later readers report first, while the expected list still begins with
        // input 0.
        role(QStringLiteral("reader0"), "sleep 0.3\n" + report("4000000"));
        role(QStringLiteral("reader1"), report("5000000") + report("25000000"));
        role(QStringLiteral("reader2"), report("1000000"));
        ReportLog log;
        m_pipeline->stream(TestSupport::unitRecords(inputs({10, 20, 30}), {}), writer(), readers(), RawFormat::pcm, log.handler());

        const std::vector<Report> reports = log.reports();
        QCOMPARE(reports.size(), size_t(4));
        // The durations add up to 10 + 20 + 30 = 60 s, and an input's time counts from the end of
        // those before it. Reader 1 at 5 s gives (10 + 5) / 60 = 0.25; its 25 s is held to its
        // duration of 20 s, (10 + 20) / 60 = 0.5; reader 2 gives (30 + 1) / 60.
        const QList<std::pair<int, double>> expected = {{0, 4.0 / 60}, {1, 0.25}, {1, 0.5}, {2, 31.0 / 60}};
        for (size_t i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports[i].index, expected[qsizetype(i)].first);
            // QCOMPARE allows doubles a tiny relative difference, so the order in which the
            // fraction is computed does not matter.
            QCOMPARE(reports[i].fraction, expected[qsizetype(i)].second);
        }
    }

    void aFailedReaderIsADecodingFailure()
    {
        role(QStringLiteral("reader0"), "printf first\n");
        role(QStringLiteral("reader1"), "echo 'Invalid data found' >&2; exit 1\n");
        role(QStringLiteral("reader2"), "printf never\n");
        QList<AudioFileInfo> infos = inputs({1, 1, 1});
        const auto stream = [&] { m_pipeline->stream(TestSupport::unitRecords(infos, {"One", "Two", "Three"}), writer(), readers()); };
        // The error carries the title and file name of the unit that failed and, as details, what
        // its tool wrote to standard error.
        QCOMPARE(buildErrorOf(stream), std::optional(BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("Invalid data found"))));
        // The third reader may have run ahead, but its output must not follow the gap that the
        // second one left.
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("first"));
        // The log has the full path, where the error holds only the file name.
        QVERIFY(loggedText().contains("Reading failed for " + path("in1.mp3") + ": Invalid data found"));
    }

    // A reader made to open a FIFO would wait for a writer forever (here for the 20 s of its timeout).
    void aSourceThatIsNoRegularFileIsRefusedBeforeItsReaderRuns()
    {
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0600) == 0);
        QVERIFY(QFile::link(path(QStringLiteral("pipe")), path(QStringLiteral("in1.mp3"))));
        TestSupport::fixtureFile(m_dir->path(), QStringLiteral("in0.mp3"), "first");
        // The reader finds its source already open as descriptor 3, so the script reads that and
        // not the path.
        role(QStringLiteral("reader0"), "cat /proc/self/fd/3\n");
        role(QStringLiteral("reader1"), "exec timeout 20 cat \"$(dirname \"$0\")/in1.mp3\"\n");
        const QList<AudioFileInfo> infos = inputs({1, 1});
        QCOMPARE(buildErrorOf([&] { streamSources(infos); }),
                 std::optional(BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("Not a regular file"))));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("first"));
    }

    // A reader that fails on its own comes first: the writer that then fails on the stream it cut
    // short (here on no input at all) names no file.
    void aReadersOwnFailureComesBeforeTheWritersThatFollows_data()
    {
        QTest::addColumn<bool>("sourceGone");
        QTest::addColumn<QString>("details");
        QTest::newRow("its source is gone") << true << "No such file or directory";
        QTest::newRow("its tool fails") << false << "Invalid data found";
    }

    void aReadersOwnFailureComesBeforeTheWritersThatFollows()
    {
        QFETCH(bool, sourceGone);
        QFETCH(QString, details);
        // This writer exits well once it has received a single byte and fails on an empty stream,
        // so its own error arises just when the reader delivered nothing.
        role(QStringLiteral("writer"), "[ \"$(head -c 1 | wc -c)\" -gt 0 ] && exit 0\necho 'pipe:0: End of file' >&2\nexit 1\n");
        role(QStringLiteral("reader0"), "echo 'Invalid data found' >&2\nexit 1\n");
        const QList<AudioFileInfo> infos = inputs({1, 1});
        // With the source gone, the expected details are the system's message for the failed open,
        // not the text that the reader's script would print.
        if (sourceGone)
            QVERIFY(QFile::remove(path(QStringLiteral("in0.mp3"))));
        QCOMPARE(buildErrorOf([&] { streamSources(infos); }),
                 std::optional(BuildError::decodingFailed(QStringLiteral("One"), QStringLiteral("in0.mp3"), details)));
        QVERIFY(loggedText().contains("Reading failed for " + path("in0.mp3") + ": " + details));
    }

    void aSourceThatIsNotTheFileThatWasAnalysedFailsItsUnit_data()
    {
        QTest::addColumn<bool>("whileRead");
        QTest::newRow("changed before it is read") << false;
        QTest::newRow("changed while it is read") << true;
    }

    void aSourceThatIsNotTheFileThatWasAnalysedFailsItsUnit()
    {
        QFETCH(bool, whileRead);
        QList<AudioFileInfo> infos = inputs({1, 1});
        TestSupport::fixtureFile(m_dir->path(), QStringLiteral("in0.mp3"), "first");
        TestSupport::fixtureFile(m_dir->path(), QStringLiteral("in1.mp3"), "second");
        // Stamped after both files were written and before the change below; in0.mp3 is not
        // written again, so the first unit still matches its stamp.
        for (AudioFileInfo &info : infos)
            info.stamp = FileStamp::of(info.url);
        role(QStringLiteral("reader0"), "cat /proc/self/fd/3\n");
        if (whileRead) {
            // $$ is the script's shell, and readlink turns its descriptor 3 back into a path. The
            // append comes after cat has copied the file, so the change happens while the reader
            // is still running.
            role(QStringLiteral("reader1"), "cat /proc/self/fd/3\nprintf more >> \"$(readlink /proc/$$/fd/3)\"\n");
        } else {
            role(QStringLiteral("reader1"), "cat /proc/self/fd/3\n");
            // The longer text changes the size, so the stamp differs even if the modification time
            // should come out the same.
            TestSupport::fixtureFile(m_dir->path(), QStringLiteral("in1.mp3"), "second, longer");
        }
        QCOMPARE(buildErrorOf([&] { streamSources(infos); }),
                 std::optional(BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("The file changed after it was added."))));
        // A change found after reading cannot take back what the writer already has, so "second"
        // is in the output then. A change found on opening keeps the unit's bytes out altogether.
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), whileRead ? QByteArray("firstsecond") : QByteArray("first"));
    }

    void theWritersFailureTakesPrecedence()
    {
        // Takes exactly the ten bytes that reader0 prints and then fails. So reader0 ends well,
        // and it is reader1, delayed by 0.2 s, that meets the closed pipe; its failure is only a
        // result of the writer's.
        role(QStringLiteral("writer"), "head -c 10 > /dev/null; echo 'Invalid frame size' >&2; exit 3\n");
        role(QStringLiteral("reader0"), "printf 0123456789\n");
        // Writes into a pipe that nobody reads any more, and fails on it.
        role(QStringLiteral("reader1"), "sleep 0.2; head -c 3000000 /dev/zero\n");
        const auto stream = [&] {
            m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1}), {"One", "Two"}), writer(), readers());
        };
        QCOMPARE(buildErrorOf(stream), std::optional(BuildError::encodingFailed(QStringLiteral("Invalid frame size"))));
    }

    void noInputs()
    {
        // The writer runs even without inputs: it gets an empty stream and still creates its file.
        QCOMPARE(m_pipeline->stream({}, writer(), readers()), QList<Delivery>());
        QVERIFY(QFileInfo::exists(path(QStringLiteral("out"))));

        // With no reader to blame, a writer that rejects the empty stream makes this an encoding
        // failure.
        role(QStringLiteral("writer"), "echo 'no input' >&2; exit 1\n");
        try {
            m_pipeline->stream({}, writer(), readers());
            QFAIL("an empty input must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("no input")));
        }
    }

    void cancellingKillsTheWriterAndEveryReader()
    {
        // Prints a little and then stays alive, so the cancellation finds one reader in the middle
        // of its turn and another still waiting. exec gives sleep the pid that was written to the
        // file.
        role(QStringLiteral("reader0"), "echo $$ > \"$(dirname \"$0\")/reader0.pid\"; printf abc; exec sleep 30\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        std::stop_source stop;
        std::exception_ptr failure;
        // stream() does not return before it ends, so it runs on a thread of its own while this
        // one waits for the processes and asks for the stop.
        std::jthread build([&] {
            failure = failureOf(
                [&] { m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1}), {}), writer(), readers(), RawFormat::pcm, {}, stop.get_token()); });
        });
        // Waiting for all three pid files makes sure that each process is running before the stop
        // is requested.
        const QList<pid_t> pids = {pidOf(QStringLiteral("writer.pid")), pidOf(QStringLiteral("reader0.pid")),
                                   pidOf(QStringLiteral("reader1.pid"))};
        stop.request_stop();
        // Once joined, the thread no longer writes `failure`, which can be read without a lock,
        // and stream() has returned, so the processes must be gone by now.
        build.join();
        QVERIFY(failure);
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(failure));
        for (const pid_t pid : pids) {
            QVERIFY(pid > 0);
            QVERIFY(!TestSupport::processExists(pid));
        }
    }

    void aFailureStopsTheReadersStartedAhead()
    {
        // The delay gives the other two readers time to start before this one fails.
        role(QStringLiteral("reader0"), "sleep 0.3; echo broken >&2; exit 1\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        role(QStringLiteral("reader2"), "echo $$ > \"$(dirname \"$0\")/reader2.pid\"; exec sleep 30\n");
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(BuildError,
                                 m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1, 1}), {"One", "Two", "Three"}), writer(), readers()));
        // The other readers would sleep for 30 s, so a return within 10 s shows that stream() did
        // not wait for them to end by themselves.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!TestSupport::processExists(pidOf(QStringLiteral("reader1.pid"), 0)));
        QVERIFY(!TestSupport::processExists(pidOf(QStringLiteral("reader2.pid"), 0)));
    }

    void countsTheAdtsFramesOnTheWay()
    {
        role(QStringLiteral("reader0"), printFrames(3));
        // Two raw data blocks in one frame.
        role(QStringLiteral("reader1"), "printf '\\377\\361\\120\\200\\001\\037\\375\\000'\n" + printFrames(1));
        const QList<Delivery> delivered =
            m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1}), {}), writer(), readers(), RawFormat::adts);
        // Each frame is 8 bytes long. The first reader gives 3 * 8 = 24 bytes and 3 frames; the
        // second gives 2 * 8 = 16 bytes but 2 + 1 = 3, as the two blocks in its first frame count
        // separately.
        QCOMPARE(delivered, (QList<Delivery>{{24, 3}, {16, 3}}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))).size(), 40);
    }

    void uncountableAdtsIsADecodingFailure_data()
    {
        // The scripts in these rows end without an error status, so the failure has to come from
        // the count and not from the reader's exit.
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("not ADTS") << QByteArray("printf 'not a frame'\n");
        // The seven header bytes claim a length of 1 << 3 = 8, from the 001 in the fifth byte, and
        // the eighth byte never comes.
        QTest::newRow("cut inside a frame") << QByteArray("printf '\\377\\361\\120\\200\\001\\037\\374'\n");
        // Empty output fails here, while joinsTheReadersInInputOrder() accepts it for PCM.
        QTest::newRow("nothing") << QByteArray("exit 0\n");
    }

    void uncountableAdtsIsADecodingFailure()
    {
        QFETCH(QByteArray, output);
        // The first unit is counted without trouble, so the error must name the second one.
        role(QStringLiteral("reader0"), printFrames(2));
        role(QStringLiteral("reader1"), output);
        try {
            m_pipeline->stream(TestSupport::unitRecords(inputs({1, 1}), {"One", "Two"}), writer(), readers(), RawFormat::adts);
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("The number of AAC frames could not be read.")));
        }
    }
};

QTEST_GUILESS_MAIN(AudioPipelineTest)
#include "AudioPipelineTest.moc"

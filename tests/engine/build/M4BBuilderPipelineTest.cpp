/*
 * Drives the parts of the builder that run several ffmpeg and ffprobe processes together, through
 * a test-access class and with shell scripts in place of the tools. A test first writes the
 * scripts and answer files that the stubs will pick, then starts a stream, a passthrough copy or a
 * frame count. It checks the bytes that reached the writer, the order of results and progress
 * reports, or the error that was thrown. The temporary folder made in init() is the channel
 * between the two sides: the scripts find their orders there and leave their output, process ids
 * and logs in it.
 */
#include "M4BBuilderTestAccess.h"
#include "TestSupport.h"

#include "build/BuildError.h"
#include "model/AppLogger.h"
#include "tools/CancellationError.h"
#include "tools/FFmpegError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <mutex>
#include <thread>

using Access = M4BBuilderTestAccess;

namespace {

// A stand-in ffmpeg that runs the script "<role>.sh" of its folder, the role being given as an
// argument "role=<name>", else "writer" for a run that reads "pipe:0", else the name of its first
// file; a stand-in ffprobe that answers with the contents of "<input>.count".
const QByteArray ffmpegStub = R"(
role=
for a in "$@"; do
    case "$a" in
    role=*) role=${a#role=} ;;
    pipe:0) role=writer ;;
    file:*) [ -n "$role" ] || role=$(basename "${a#file:}") ;;
    esac
done
dir=$(dirname "$0")
exec /bin/sh "$dir/$role.sh" "$@"
)";

// Takes the last argument as the input, so the file must come last on the command line. Marker
// files beside the input change the answer: ".fail" ends the probe with code 1, and ".hang" makes
// it note its process id and sleep, exec keeping that id. The start and end lines in probes.log,
// with the short pause between them, show how many probes overlap.
const QByteArray ffprobeStub = R"(
for a in "$@"; do input=${a#file:}; done
dir=$(dirname "$0")
echo "start" >> "$dir/probes.log"
sleep 0.05
[ -f "$input.fail" ] && { echo "probe failed" >&2; exit 1; }
[ -f "$input.hang" ] && { echo $$ > "$input.pid"; exec sleep 30; }
echo "end" >> "$dir/probes.log"
cat "$input.count"
)";

// An info made up without any analysis, so the file it names need not exist. It claims AAC LC at
// 44.1 kHz unless told otherwise, whatever the file name says, and the lengths expected from frame
// counts rest on that rate.
AudioFileInfo info(const QString &path, double duration, int sampleRate = 44100)
{
    return AudioFileInfo(QUrl::fromLocalFile(path), duration, AudioFormat(), QStringLiteral("aac"),
                         QStringLiteral("LC"), sampleRate, 2, 128000, {}, false, {});
}

// Signal 0 delivers nothing and only asks whether the process is there. The test for a positive id
// matters, because kill() takes 0 and negative ids as whole groups of processes. A child that has
// ended but has not been waited for still counts as existing.
bool processExists(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

struct Report
{
    int index;
    double fraction;
};

// Collects progress calls under a lock, so the handler may be called from any thread. The handler
// captures this object, which must therefore outlive the stream it is given to; reports() hands
// out a copy taken under the same lock.
class ReportLog
{
public:
    Access::UnitProgress handler()
    {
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

class M4BBuilderPipelineTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled by init() once m_dir exists, since both the stub tools and the work folder lie inside
    // that folder.
    std::optional<M4BBuilder> m_builder;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Writes the script that the ffmpeg stub runs for this role. Writing the same role again
    // replaces the script, which is how a test overrides the default writer from init(). A failed
    // write is recorded as a test failure, but QVERIFY returns from this helper only, not from the
    // test that called it.
    void role(const QString &name, const QByteArray &body)
    {
        QVERIFY(TestSupport::writeFileContents(path(name + QStringLiteral(".sh")), body));
    }

    // Names in0.mp3, in1.mp3 and so on without creating them. The names serve in the expected
    // errors, and in the passthrough tests also as script roles and as the stems of the answer
    // files.
    QList<AudioFileInfo> inputs(const QList<double> &durations)
    {
        QList<AudioFileInfo> infos;
        for (qsizetype i = 0; i < durations.size(); ++i)
            infos.append(info(path(QStringLiteral("in%1.mp3").arg(i)), durations[i]));
        return infos;
    }

    // An explicit role= wins over any file name in the stub, so tests that use these arguments
    // pick their scripts directly: input 0 runs reader0.sh, input 1 runs reader1.sh.
    static QStringList writer() { return {QStringLiteral("role=writer")}; }
    static Access::ReaderArguments readers()
    {
        return [](int i) { return QStringList{QStringLiteral("role=reader%1").arg(i)}; };
    }

    // Polls every 10 ms, because the shell creates the file before it writes the id: a missing or
    // still empty file does not parse as a number and is read again. Gives -1 once the wait is
    // used up.
    pid_t pidOf(const QString &name, int waitMilliseconds = 5000)
    {
        for (int waited = 0; waited < waitMilliseconds; waited += 10) {
            bool ok = false;
            const pid_t pid = pid_t(TestSupport::fileContents(path(name)).trimmed().toInt(&ok));
            if (ok && pid > 0)
                return pid;
            QTest::qWait(10);
        }
        return -1;
    }

    // Turns whatever the body throws into a value, which can be carried out of a thread and
    // rethrown in the test for a closer look. Null means that the body returned normally.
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
        m_builder.emplace(TestSupport::stubTools(m_dir->path(), ffmpegStub, ffprobeStub), QUrl::fromLocalFile(path("work")));
        // The default writer notes its process id and then becomes cat, which keeps that id. "out"
        // therefore holds the bytes the readers delivered, in the order they reached the writer.
        role(QStringLiteral("writer"), "echo $$ > \"$(dirname \"$0\")/writer.pid\"\nexec cat > \"$(dirname \"$0\")/out\"\n");
    }

    void joinsTheReadersInInputOrder()
    {
        // The first reader is the slowest to start, so readers started ahead finish before it.
        role(QStringLiteral("reader0"), "sleep 0.3; head -c 200000 /dev/zero | tr '\\0' a\n");
        role(QStringLiteral("reader1"), "head -c 300000 /dev/zero | tr '\\0' b\n");
        role(QStringLiteral("reader2"), "printf ccccc\n");
        // A reader without output still gets its own entry, a count of 0, so that the counts stay
        // aligned with the inputs.
        role(QStringLiteral("reader3"), "exit 0\n");
        const QList<qint64> counts = Access::stream(*m_builder, inputs({1, 1, 1, 1}), {}, writer(), readers());
        QCOMPARE(counts, (QList<qint64>{200000, 300000, 5, 0}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))),
                 QByteArray(200000, 'a') + QByteArray(300000, 'b') + QByteArray(5, 'c'));
    }

    void reportsProgressInInputOrder()
    {
        // Imitates ffmpeg's progress lines, with the time in microseconds. They go to stderr,
        // since stdout carries the audio.
        const auto report = [](const char *microseconds) {
            return QByteArray("printf 'out_time_us=") + microseconds + "\\nprogress=continue\\n' >&2\n";
        };
        // The pause gives the later readers time to report first; their reports must still be
        // passed on after this one's.
        role(QStringLiteral("reader0"), "sleep 0.3\n" + report("4000000"));
        role(QStringLiteral("reader1"), report("5000000") + report("25000000"));
        role(QStringLiteral("reader2"), report("1000000"));
        ReportLog log;
        Access::stream(*m_builder, inputs({10, 20, 30}), {}, writer(), readers(), log.handler());

        const std::vector<Report> reports = log.reports();
        QCOMPARE(reports.size(), size_t(4));
        // The inputs last 10, 20 and 30 s, 60 s in all, and a report counts the inputs before it
        // in full. 4 s into the first is 4/60, and 5 s into the second is (10 + 5)/60 = 0.25. The
        // 25 s reported next exceed that input's 20 s and are cut to them, giving (10 + 20)/60 =
        // 0.5. 1 s into the third is 31/60.
        const QList<std::pair<int, double>> expected = {{0, 4.0 / 60}, {1, 0.25}, {1, 0.5}, {2, 31.0 / 60}};
        for (size_t i = 0; i < reports.size(); ++i) {
            QCOMPARE(reports[i].index, expected[qsizetype(i)].first);
            QCOMPARE(reports[i].fraction, expected[qsizetype(i)].second);
        }
    }

    void aFailedReaderIsADecodingFailure()
    {
        role(QStringLiteral("reader0"), "printf first\n");
        role(QStringLiteral("reader1"), "echo 'Invalid data found' >&2; exit 1\n");
        role(QStringLiteral("reader2"), "printf never\n");
        QList<AudioFileInfo> infos = inputs({1, 1, 1});
        const std::exception_ptr failure = failureOf(
            [&] { Access::stream(*m_builder, infos, {"One", "Two", "Three"}, writer(), readers()); });
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("Invalid data found")));
        }
        // The writer got what came before the failing reader and nothing after it: the "never" of
        // reader2 must not arrive, even if that reader was started ahead.
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("first"));
        // The log has to be flushed before its file is read, or the line looked for might not be
        // there yet.
        AppLogger::shared().flush();
        const QByteArray logged = TestSupport::fileContents(AppLogger::shared().fileURL().toLocalFile());
        QVERIFY(logged.contains("Reading failed for " + QFile::encodeName(path("in1.mp3")) + ": Invalid data found"));
    }

    void theWritersFailureTakesPrecedence()
    {
        // The writer takes exactly the ten bytes of reader0 and exits with code 3, while reader1
        // still has 3000000 bytes to send. The broken pipe that reader1 then meets is only a
        // result of the writer's end, so the writer's message is the one to be thrown.
        role(QStringLiteral("writer"), "head -c 10 > /dev/null; echo 'Invalid frame size' >&2; exit 3\n");
        role(QStringLiteral("reader0"), "printf 0123456789\n");
        // Writes into a pipe that nobody reads any more, and fails on it.
        role(QStringLiteral("reader1"), "sleep 0.2; head -c 3000000 /dev/zero\n");
        const std::exception_ptr failure = failureOf(
            [&] { Access::stream(*m_builder, inputs({1, 1}), {"One", "Two"}, writer(), readers()); });
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("Invalid frame size")));
        }
    }

    void noInputs()
    {
        // Without any reader the writer still runs and meets the end of its input at once, so an
        // empty "out" appears.
        QCOMPARE(Access::stream(*m_builder, {}, {}, writer(), readers()), QList<qint64>());
        QVERIFY(QFileInfo::exists(path(QStringLiteral("out"))));

        // With no chapter to blame, a writer that fails on empty input is reported as an encoding
        // failure.
        role(QStringLiteral("writer"), "echo 'no input' >&2; exit 1\n");
        try {
            Access::stream(*m_builder, {}, {}, writer(), readers());
            QFAIL("an empty input must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("no input")));
        }
    }

    void cancellingKillsTheWriterAndEveryReader()
    {
        // Both readers use exec, so the id each one notes is that of the sleeping process itself
        // and not of a shell around it. The few bytes of reader0 put the stream under way before
        // it stalls.
        role(QStringLiteral("reader0"), "echo $$ > \"$(dirname \"$0\")/reader0.pid\"; printf abc; exec sleep 30\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        std::stop_source stop;
        std::exception_ptr failure;
        // The stream blocks its caller until it ends, so it runs in a thread of its own while the
        // test waits for the ids and asks for the stop.
        std::jthread build([&] {
            failure = failureOf(
                [&] { Access::stream(*m_builder, inputs({1, 1}), {}, writer(), readers(), {}, stop.get_token()); });
        });
        // Waiting for all three ids before the stop makes sure that there is something to kill. It
        // also shows that reader1 was started ahead, while reader0 was still running.
        const QList<pid_t> pids = {pidOf(QStringLiteral("writer.pid")), pidOf(QStringLiteral("reader0.pid")),
                                   pidOf(QStringLiteral("reader1.pid"))};
        stop.request_stop();
        // The thread writes `failure`, so it may be read only after the join.
        build.join();
        QVERIFY(failure);
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(failure));
        // There is no wait between the join and these checks: the stream must have killed its
        // processes and waited for them before it threw.
        for (const pid_t pid : pids) {
            QVERIFY(pid > 0);
            QVERIFY(!processExists(pid));
        }
    }

    void aFailureStopsTheReadersStartedAhead()
    {
        // The failure comes after 0.3 s, which leaves time for the two readers behind it to be
        // started ahead.
        role(QStringLiteral("reader0"), "sleep 0.3; echo broken >&2; exit 1\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        role(QStringLiteral("reader2"), "echo $$ > \"$(dirname \"$0\")/reader2.pid\"; exec sleep 30\n");
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(BuildError,
                                 Access::stream(*m_builder, inputs({1, 1, 1}), {"One", "Two", "Three"}, writer(), readers()));
        // The readers started ahead would sleep for 30 s, so an end within 10 s shows that the
        // failure did not wait for them.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!processExists(pidOf(QStringLiteral("reader1.pid"), 0)));
        QVERIFY(!processExists(pidOf(QStringLiteral("reader2.pid"), 0)));
    }

    void passthroughCountsWhileCopying()
    {
        QList<AudioFileInfo> infos = inputs({1, 1});
        for (const AudioFileInfo &input : infos)
            QVERIFY(TestSupport::writeFileContents(input.url.toLocalFile() + QStringLiteral(".count"), "431\n"));
        // Passthrough makes up its own arguments without a role=, so the stub falls back to the
        // name of the input file for a reader and to "pipe:0" for the writer.
        role(QStringLiteral("in0.mp3"), "printf abc\n");
        role(QStringLiteral("in1.mp3"), "printf def\n");
        const QList<double> lengths = Access::passthrough(*m_builder, infos, {"One", "Two"}, QUrl::fromLocalFile(path("out.m4a")));
        // 431 frames of 1024 samples are 441344 samples, about 10.008 s at 44.1 kHz. The length
        // comes from the counted frames and not from the 1 s that the infos claim.
        QCOMPARE(lengths, QList<double>(2, 441344.0 / 44100));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("abcdef"));
    }

    void aFailedCountStopsTheCopy()
    {
        QList<AudioFileInfo> infos = inputs({1, 1});
        QVERIFY(TestSupport::writeFileContents(infos[0].url.toLocalFile() + QStringLiteral(".count"), "10\n"));
        QVERIFY(TestSupport::writeFileContents(infos[1].url.toLocalFile() + QStringLiteral(".fail"), {}));
        // The first reader sleeps for 30 s, so the copy cannot finish or fail by itself before the
        // second probe does.
        role(QStringLiteral("in0.mp3"), "echo $$ > \"$(dirname \"$0\")/reader0.pid\"; exec sleep 30\n");
        QElapsedTimer timer;
        timer.start();
        try {
            Access::passthrough(*m_builder, infos, {"One", "Two"}, QUrl::fromLocalFile(path("out.m4a")));
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("probe failed")));
        }
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(!processExists(pidOf(QStringLiteral("reader0.pid"), 0)));
        QVERIFY(!processExists(pidOf(QStringLiteral("writer.pid"), 0)));
    }

    void aFailedCopyStopsTheCount()
    {
        QList<AudioFileInfo> infos = inputs({1, 1});
        for (const AudioFileInfo &input : infos)
            QVERIFY(TestSupport::writeFileContents(input.url.toLocalFile() + QStringLiteral(".hang"), {}));
        // The reverse of the failed count: both probes hang, and the error has to come from the
        // first reader.
        role(QStringLiteral("in0.mp3"), "echo 'Invalid data found' >&2; exit 1\n");
        QElapsedTimer timer;
        timer.start();
        try {
            Access::passthrough(*m_builder, infos, {"One", "Two"}, QUrl::fromLocalFile(path("out.m4a")));
            QFAIL("the copy must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("One"), QStringLiteral("in0.mp3"),
                                                       QStringLiteral("Invalid data found")));
        }
        QVERIFY(timer.elapsed() < 10000);
        for (const AudioFileInfo &input : infos)
            QVERIFY(!processExists(pidOf(input.filename + QStringLiteral(".pid"), 0)));
    }

    void countsFramesAtMostSixAtOnce()
    {
        QList<QUrl> files;
        // Fourteen files are more than twice the limit, so it must also hold while finished probes
        // make room for waiting ones. The answers 100 to 113 differ from file to file, so a count
        // returned in the wrong place would show.
        for (int i = 0; i < 14; ++i) {
            const QString file = path(QStringLiteral("f%1.m4a").arg(i));
            QVERIFY(TestSupport::writeFileContents(file + QStringLiteral(".count"), QByteArray::number(100 + i) + "\n"));
            files.append(QUrl::fromLocalFile(file));
        }
        const QList<qint64> counts = Access::frameCounts(*m_builder, files);
        QCOMPARE(counts.size(), 14);
        for (int i = 0; i < 14; ++i)
            QCOMPARE(counts[i], 100 + i);

        const int most = TestSupport::mostAtOnce(path(QStringLiteral("probes.log")));
        // The upper bound is the limit itself; the lower one fails a run that counts the files one
        // after another.
        QVERIFY2(most <= 6 && most >= 2, QByteArray::number(most));
    }

    void unreadableFrameCounts_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("not available") << QByteArray("N/A\n");
        QTest::newRow("zero") << QByteArray("0\n");
        QTest::newRow("nothing") << QByteArray();
        // Starts with digits, so a parser that stopped at the first other character would wrongly
        // take it as 12.
        QTest::newRow("not a number") << QByteArray("12 frames\n");
    }

    void unreadableFrameCounts()
    {
        QFETCH(QByteArray, answer);
        const QString good = path(QStringLiteral("good.m4a"));
        const QString bad = path(QStringLiteral("bad.m4a"));
        QVERIFY(TestSupport::writeFileContents(good + QStringLiteral(".count"), "10\n"));
        QVERIFY(TestSupport::writeFileContents(bad + QStringLiteral(".count"), answer));
        try {
            Access::frameCounts(*m_builder, {QUrl::fromLocalFile(good), QUrl::fromLocalFile(bad)}, {"Good", "Bad"});
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Bad"), QStringLiteral("bad.m4a"),
                                                       QStringLiteral("The number of AAC frames could not be read.")));
        }
    }

    void aFailedCountStopsTheOthers()
    {
        QList<QUrl> files;
        // Only the third file fails while the other three hang. The error must name that file,
        // although two others come before it in the list.
        for (int i = 0; i < 4; ++i) {
            const QString file = path(QStringLiteral("f%1.m4a").arg(i));
            QVERIFY(TestSupport::writeFileContents(file + (i == 2 ? QStringLiteral(".fail") : QStringLiteral(".hang")), {}));
            files.append(QUrl::fromLocalFile(file));
        }
        QElapsedTimer timer;
        timer.start();
        try {
            Access::frameCounts(*m_builder, files, {"One", "Two", "Three", "Four"});
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Three"), QStringLiteral("f2.m4a"),
                                                       QStringLiteral("probe failed")));
        }
        QVERIFY(timer.elapsed() < 10000);
        for (const int i : {0, 1, 3})
            QVERIFY(!processExists(pidOf(QStringLiteral("f%1.m4a.pid").arg(i), 0)));
    }

    void secondsArguments_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // A whole number keeps a decimal point and one zero, as in "0.0" and "3600.0".
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("half") << 12.5 << QStringLiteral("12.5");
        QTest::newRow("milliseconds") << 83.456 << QStringLiteral("83.456");
        QTest::newRow("whole") << 3600.0 << QStringLiteral("3600.0");
        // Small values are written out in plain decimals, never with an exponent such as 5e-05.
        QTest::newRow("tiny") << 5e-05 << QStringLiteral("0.00005");
        QTest::newRow("tinier") << 1.25e-07 << QStringLiteral("0.000000125");
        // 0.1 + 0.2 is not the double nearest to 0.3 and needs 17 significant digits to be read
        // back unchanged.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
    }

    void secondsArguments()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Access::secondsArgument(seconds), text);
        // Checks the table as well: each expected text must give back exactly the number it stands
        // for.
        QCOMPARE(text.toDouble(), seconds);
    }

    void lengthsFromFrames()
    {
        // A length is the frames times 1024 samples over the sample rate: 431 * 1024 = 441344
        // samples at 44100 Hz.
        QCOMPARE(Access::lengthOfFrames(431, 44100), 441344.0 / 44100);
        // 2^31 frames overflow 32 bits once multiplied by 1024.
        QCOMPARE(Access::lengthOfFrames(qint64(1) << 31, 48000), double(qint64(1) << 41) / 48000);
    }
};

QTEST_GUILESS_MAIN(M4BBuilderPipelineTest)
#include "M4BBuilderPipelineTest.moc"

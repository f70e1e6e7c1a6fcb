/*
 * Runs small shell stubs and the real ffmpeg through FFmpegProcess and checks what comes back: a
 * result with output and log, or a thrown error. Scripts, pid files and media go into one
 * temporary folder shared by the tests. Where a child's death matters, the stub writes its pid to
 * a file, another thread or the test polls for it, and the pid is then probed. The program is also
 * its own helper: started again with "--run", it plays an application that is killed while its
 * tool runs. The tests lean on Linux's /proc for descriptors and process states.
 */
#include "PictureFixtures.h"
#include "TestSupport.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "tools/FFmpegProcess.h"
#include "base/HeldFolder.h"
#include "base/Pipe.h"
#include "base/SourceFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// The arguments reach a script as $1, $2 and so on. The process is shared so that a test can call
// terminate on it from another thread while run blocks.
std::shared_ptr<FFmpegProcess> stub(const QString &path, const QStringList &arguments = {})
{
    return std::make_shared<FFmpegProcess>(QUrl::fromLocalFile(path), arguments);
}

bool processExists(pid_t pid)
{
    // Signal 0 delivers nothing and just checks the pid. EPERM still means that a process is
    // there, so ESRCH alone counts as gone. A zombie still exists by this test, so a false result
    // shows that the child was reaped as well as killed.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Alive and not a zombie waiting for a parent that reaps it.
bool isRunning(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = status.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or ')', hence the search from the end. In "123 (sleep) S 1" the last ')' is at 10, so
    // the letter is at 12.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z" && line.mid(end + 2, 1) != "X";
}

// Waits for a stub to report its pid: 500 attempts 10 ms apart, so about five seconds, then -1.
// The shell creates the file before echo fills it, so an empty file is an expected state that
// leads to another attempt.
pid_t readPid(const QString &path)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const pid_t pid = pid_t(file.readAll().trimmed().toInt(&ok));
            if (ok && pid > 0)
                return pid;
        }
        QTest::qWait(10);
    }
    return -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot named with
// "_data" first to supply the rows for the test of the same name.
class FFmpegProcessTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files from one test are still there in the next. Pid
    // files and markers therefore have names of their own, or are removed before use.
    QTemporaryDir m_dir;

    QString script(const QString &name, const QByteArray &body)
    {
        return TestSupport::writeScript(m_dir.path(), name, body);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void silentSuccess()
    {
        const auto result = stub(script("silent", "exit 0\n"))->run();
        // Comparing with a default Result covers its fields together, so a stray byte of output or
        // a stray log line would fail here.
        QCOMPARE(result, FFmpegProcess::Result());
    }

    void failureKeepsTheLast200LogLines()
    {
        const auto process = stub(script("noisy", "i=1\nwhile [ $i -le 250 ]; do echo \"line $i\" >&2; i=$((i+1)); done\nexit 1\n"));
        QStringList expected;
        for (int i = 51; i <= 250; ++i)
            expected.append(QStringLiteral("line %1").arg(i));
        try {
            process->run();
            QFAIL("the run should have failed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error, FFmpegError::failed(1, expected.join(u'\n')));
        }
    }

    void progressLinesAreReportedAndKeptOutOfTheLog()
    {
        const auto process = stub(script("progress",
            "echo 'first log line' >&2\n"
            "printf 'out_time_us=1000000\\ntotal_size=10\\nspeed=2x\\nprogress=continue\\n' >&2\n"
            "echo ' frame=1' >&2\n"
            "echo 'title=Intro' >&2\n"
            "printf 'out_time_ms=3000000\\nprogress=end\\n' >&2\n"
            "printf 'unterminated' >&2\n"));
        QList<FFmpegProgress> reports;
        const auto result = process->run({}, FFmpegProcess::StandardOutput::discard(),
                                         [&](const FFmpegProgress &progress) { reports.append(progress); });
        // Each "progress=" line closes a block. The first gives 1000000 microseconds as 1.0 s,
        // with speed 2 and size 10. The second has just a time, so speed and size must be empty
        // and not carried over from the first.
        QCOMPARE(reports, (QList<FFmpegProgress>{FFmpegProgress{1.0, 2.0, 10, false}, FFmpegProgress{3.0, {}, {}, true}}));
        // A leading space or an unknown key makes a line ordinary log text, kept with its space.
        // The last piece has no newline and must still be kept when the stream ends.
        QCOMPARE(result.log, QStringLiteral("first log line\n frame=1\ntitle=Intro\nunterminated"));
    }

    // Both streams carry far more than a pipe holds. A run that read one to its end before turning
    // to the other would leave the child blocked on the full pipe, and both would wait forever.
    void captureOfLargeOutputsDoesNotDeadlock()
    {
        // 8 MiB on standard output and 1 MiB of log lines on standard error, written together.
        const auto process = stub(script("flood",
            "head -c 1048576 /dev/zero | tr '\\0' 'e' | fold -w 1023 >&2 &\n"
            "head -c 8388608 /dev/zero\n"
            "wait\n"));
        const auto result = process->run();
        QCOMPARE(result.standardOutput.size(), 8 * 1024 * 1024);
        // Standard error carries the letter 'e' here, so an output of nothing but NUL bytes shows
        // that the two streams were not mixed.
        QVERIFY(result.standardOutput.count('\0') == result.standardOutput.size());
        // fold turns 1048576 bytes into 1025 full lines of 1023 and one byte over, well past the
        // tail's size. The kept lines are joined, so there is one newline fewer than there are
        // lines.
        QCOMPARE(result.log.count(u'\n'), FFmpegProcess::logTailLines - 1);
    }

    void captureStopsAndKillsTheChildPastItsLimit_data()
    {
        QTest::addColumn<QByteArray>("body");
        // True where the output passes the limit, and so where the run must fail. It does not say
        // that the test passes.
        QTest::addColumn<bool>("passes");
        // A child that would write without end, and one that writes a byte too many then exits.
        QTest::newRow("endless output") << QByteArray("echo $$ > \"$0.pid\"\necho started >&2\nexec yes\n") << true;
        QTest::newRow("one byte too many") << QByteArray("head -c 100001 /dev/zero\n") << true;
        // The limit itself is still allowed: 100000 bytes are returned whole, and 100001 are
        // refused.
        QTest::newRow("exactly the limit") << QByteArray("head -c 100000 /dev/zero\n") << false;
    }

    void captureStopsAndKillsTheChildPastItsLimit()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, passes);
        // The row's name becomes the script's name, so "endless output" is written as
        // "endless-output" and each row has a file of its own.
        const QString path = script(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'), body);
        QFile::remove(path + QStringLiteral(".pid"));
        const auto process = stub(path);
        if (!passes) {
            QCOMPARE(process->run({}, FFmpegProcess::StandardOutput::capture(100000)).standardOutput.size(), 100000);
            return;
        }
        try {
            process->run({}, FFmpegProcess::StandardOutput::capture(100000));
            QFAIL("the run should have failed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error.kind(), FFmpegError::Kind::outputTooLarge);
            // The stub may have logged "started" before it was killed, so the limit's message is
            // looked for at the end of the details and not as the whole of them.
            QVERIFY2(error.details().endsWith(QLatin1String("The output passed 100000 bytes")), qPrintable(error.details()));
        }
        // Just the endless row writes a pid file. Its shell replaces itself with `yes` by exec and
        // keeps its pid, so the pid in the file is that of the process writing without end.
        if (QFile::exists(path + QStringLiteral(".pid")))
            QVERIFY(!processExists(readPid(path + QStringLiteral(".pid"))));
    }

    void outputModes()
    {
        const QString path = script("hello", "echo hello\n");
        QVERIFY(stub(path)->run({}, FFmpegProcess::StandardOutput::discard()).standardOutput.isEmpty());

        Pipe pipe = Pipe::create();
        // The handle is lent: the test keeps the write end and closes it itself below. The six
        // bytes fit in the pipe's buffer, so the run can finish before they are read.
        const auto result = stub(path)->run({}, FFmpegProcess::StandardOutput::handle(pipe.writeEnd.get()));
        QVERIFY(result.standardOutput.isEmpty());
        // Must come before readAll, which reads to the end of the file. That end is not reached
        // while a write end is still open in this process.
        pipe.writeEnd.reset();
        QFile reader;
        QVERIFY(reader.open(pipe.readEnd.get(), QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), QByteArray("hello\n"));
    }

    void standardInputIsThePipeGiven()
    {
        Pipe pipe = Pipe::create();
        // The data is larger than a pipe's usual buffer, so it has to be written while the child
        // reads, on another thread. The thread takes the descriptor over by release and must close
        // it, or `cat` would never see the end of its input.
        std::thread writer([fd = pipe.writeEnd.release()] {
            const QByteArray data(300'000, 'x');
            qsizetype written = 0;
            while (written < data.size()) {
                // A write to a pipe may take just part of the data, so the loop goes on from the
                // count written so far and gives up on an error.
                const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            ::close(fd);
        });
        const auto result = stub(QStringLiteral("/bin/cat"))->run(std::move(pipe.readEnd));
        writer.join();
        QCOMPARE(result.standardOutput, QByteArray(300'000, 'x'));
    }

    void noStandardInputReadsTheNullDevice()
    {
        // `cat` copies its input until it ends. On the null device that is at once, while an
        // inherited terminal would keep the run waiting.
        QCOMPARE(stub(QStringLiteral("/bin/cat"))->run().standardOutput, QByteArray());
    }

    // The stub leaves `sleep` running as its own child, so the kill must reach the whole group or
    // the grandchild would hold standard error open for the full 30 seconds.
    void cancellingKillsTheChild()
    {
        const QString pidFile = m_dir.filePath("cancel.pid");
        const auto process = stub(script("sleeper", "echo $$ > \"$1\"\nsleep 30\n"), {pidFile});
        std::stop_source source;
        std::thread canceller([&] {
            // Waits until the script has written its pid, so that the stop reaches a child already
            // running. If no pid appears, the stop is still requested after the wait, and the run
            // does not last its full 30 seconds.
            readPid(pidFile);
            source.request_stop();
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 process->run({}, FFmpegProcess::StandardOutput::capture(), {}, source.get_token()));
        canceller.join();
        // Ten seconds leave room for a slow machine and stay well under the 30 that the grandchild
        // sleeps.
        QVERIFY2(timer.elapsed() < 10'000, "the run waited for the sleeping child");
        const pid_t pid = readPid(pidFile);
        QVERIFY(pid > 0);
        QVERIFY(!processExists(pid));
    }

    void cancelledBeforeTheStartRunsNothing()
    {
        const QString marker = m_dir.filePath("ran");
        std::stop_source source;
        // The stop is requested before run is called. The script's one act is to create the
        // marker, so a missing marker shows that the script did not run.
        source.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 stub(script("marker", "touch \"$1\"\n"), {marker})
                                     ->run({}, FFmpegProcess::StandardOutput::capture(), {}, source.get_token()));
        QVERIFY(!QFile::exists(marker));
    }

    void terminateBeforeRunKillsAtOnce()
    {
        const auto process = stub(script("long", "sleep 30\n"));
        // The request is made while nothing runs and must be remembered until run is called. The
        // second call shows that repeating it does no harm.
        process->terminate();
        process->terminate();
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(CancellationError, process->run());
        QVERIFY(timer.elapsed() < 10'000);
    }

    void terminateFromAnotherThread()
    {
        const QString pidFile = m_dir.filePath("terminate.pid");
        // With exec the sleep takes over the shell's pid, so the pid in the file is that of the
        // process that has to die, with no grandchild involved.
        const auto process = stub(script("terminated", "echo $$ > \"$1\"\nexec sleep 30\n"), {pidFile});
        std::thread terminator([&] {
            readPid(pidFile);
            process->terminate();
            process->terminate();
        });
        QVERIFY_THROWS_EXCEPTION(CancellationError, process->run());
        terminator.join();
        QVERIFY(!processExists(readPid(pidFile)));
    }

    // The kernel ends a tool whose application died without a chance to kill it.
    void aToolDiesWithTheApplication()
    {
        const QString pidFile = m_dir.filePath("orphan.pid");
        QProcess application;
        // Starts this same program with three arguments, which sends main down its "--run" branch.
        // That process then blocks in run, with the stub as its child.
        application.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--run"), script("orphan", "echo $$ > \"$1\"\nexec sleep 60\n"), pidFile});
        QVERIFY(application.waitForStarted());
        const pid_t tool = readPid(pidFile);
        QVERIFY(tool > 0);
        QVERIFY(isRunning(tool));
        // QProcess::kill sends SIGKILL, so no destructor or handler in the application gets to end
        // the tool.
        application.kill();
        QVERIFY(application.waitForFinished());
        // The orphan is not this process's child and may stay a zombie until its new parent reaps
        // it. That is why isRunning is asked here and not processExists, which would still find
        // the zombie.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(tool), 10'000);
    }

    void aRunPastItsTimeLimitIsKilledAndFails()
    {
        const QString pidFile = m_dir.filePath("slow.pid");
        const auto process = stub(script("slow", "echo $$ > \"$1\"\necho 'still reading' >&2\nexec sleep 60\n"), {pidFile});
        process->setTimeLimit(std::chrono::milliseconds(300));
        try {
            process->run();
            QFAIL("the run should have failed");
        } catch (const FFmpegError &error) {
            // The log gathered before the kill is kept in the error. A timeout has no kind of its
            // own: it reports `failed`, like a tool that ended badly by itself.
            QCOMPARE(error, FFmpegError::timedOut(1, QStringLiteral("still reading")));
            QCOMPARE(error.kind(), FFmpegError::Kind::failed);
        }
        QVERIFY(!processExists(readPid(pidFile)));
    }

    void launchFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << m_dir.filePath("missing-tool") << QStringLiteral("No such file or directory");
        const QString plain = m_dir.filePath("not-executable");
        QFile file(plain);
        file.open(QIODevice::WriteOnly);
        // The contents are a working script, so the missing execute permission is what stops the
        // launch.
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QTest::newRow("not executable") << plain << QStringLiteral("Permission denied");
    }

    void launchFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        Pipe input = Pipe::create();
        try {
            stub(path)->run(std::move(input.readEnd));
            QFAIL("the launch should have failed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error, FFmpegError::launchFailed(message));
        }
        // The run closed the read end it was given, so a writer now sees that no one reads.
        QCOMPARE(::write(input.writeEnd.get(), "x", 1), ssize_t(-1));
        QCOMPARE(errno, EPIPE);
    }

    // A crash reports the signal's number as its exit code, and must not read as the exit code that
    // happens to share that number.
    void exitCodesAndSignalsAreToldApart_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("details");

        // This row and the next both carry 11 as their exit code. The signal tells them apart, 0
        // here and 11 there, as does the extra line in the details.
        QTest::newRow("exit code 11") << QByteArray("echo 'about to fail' >&2\nexit 11\n") << 11 << 0
                                      << "about to fail";
        QTest::newRow("SIGSEGV") << QByteArray("echo 'about to crash' >&2\nkill -SEGV $$\n") << int(SIGSEGV)
                                 << int(SIGSEGV) << "about to crash\nKilled by signal 11 (SIGSEGV)";
        // With nothing logged, the signal's line must stand alone, with no empty line before it.
        QTest::newRow("SIGKILL, no log") << QByteArray("kill -KILL $$\n") << int(SIGKILL) << int(SIGKILL)
                                         << "Killed by signal 9 (SIGKILL)";
    }

    void exitCodesAndSignalsAreToldApart()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        QFETCH(QString, details);
        try {
            stub(script("ends", body))->run();
            QFAIL("the run should have failed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error.kind(), FFmpegError::Kind::failed);
            QCOMPARE(error.exitCode(), exitCode);
            QCOMPARE(error.signal(), signal);
            QCOMPARE(error.details(), details);
        }
    }

    // Many runs at once, each feeding its child through a pipe, while another thread keeps
    // launching children. A write end leaked into any other child would keep that `cat` waiting
    // for the end of its input forever.
    void concurrentRunsLeakNoDescriptors()
    {
        std::atomic<bool> stop = false;
        std::thread launcher([&] {
            // Keeps launching children until all the workers have been joined, so their pipes are
            // open while other processes start.
            while (!stop)
                stub(QStringLiteral("/bin/true"))->run();
        });
        std::atomic<int> succeeded = 0;
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 8; ++worker) {
            workers.emplace_back([&, worker] {
                for (int round = 0; round < 6; ++round) {
                    Pipe pipe = Pipe::create();
                    // The text differs for each worker and round, so output that reached the wrong
                    // run would be noticed: worker 3 in round 2 sends "302" a thousand times. At
                    // 3000 bytes or fewer, one write into the empty pipe is enough.
                    const QByteArray payload = QByteArray::number(worker * 100 + round).repeated(1000);
                    // The write end moves into the thread and is closed when the thread's function
                    // object goes away. That close gives `cat` the end of its input.
                    std::thread writer([fd = std::move(pipe.writeEnd), payload]() mutable {
                        [[maybe_unused]] const ssize_t n = ::write(fd.get(), payload.constData(), size_t(payload.size()));
                    });
                    const auto result = stub(QStringLiteral("/bin/cat"))->run(std::move(pipe.readEnd));
                    writer.join();
                    // The workers just count, and the check is made on the test's own thread after
                    // the joins. A failed round shows up as a total below 48.
                    if (result.standardOutput == payload)
                        ++succeeded;
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        stop = true;
        launcher.join();
        QCOMPARE(succeeded.load(), 8 * 6);
    }

    // The child reads each lent source on its own descriptor from 3 on, and no other descriptor of
    // ours, whatever the sources' names come to name meanwhile.
    void aRunReadsTheSourcesLentToIt()
    {
        const QString first = TestSupport::fixtureFile(m_dir.path(), QStringLiteral("first.mp3"), "one");
        const QString second = TestSupport::fixtureFile(m_dir.path(), QStringLiteral("second.mp3"), "two");
        const SourceFile one = SourceFile::open(QUrl::fromLocalFile(first));
        const SourceFile two = SourceFile::open(QUrl::fromLocalFile(second));
        // From here the first name is gone and the second leads to a file holding "new". The
        // sources were opened before that, so the child must still read "one" and "two".
        QVERIFY(QFile::remove(first));
        const QString other = TestSupport::fixtureFile(m_dir.path(), QStringLiteral("other.mp3"), "new");
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(second).constData()), 0);
        const auto process = stub(script("lent", "cat /proc/self/fd/3 /proc/self/fd/4\nls /proc/self/fd\n"));
        process->readFrom(one);
        process->readFrom(two);
        const QList<QByteArray> output = process->run().standardOutput.split('\n');
        // The lent files end without a newline, so the first name that `ls` prints, "0", runs on
        // from their contents. The check below therefore starts at "1" and leaves out the empty
        // piece after the last newline.
        QCOMPARE(output.value(0), QByteArray("onetwo0"));
        // 0 to 4, and the descriptor ls reads the folder through.
        QCOMPARE(output.mid(1, output.size() - 2), (QList<QByteArray>{"1", "2", "3", "4", "5"}));
    }

    // A file named through a folder this process holds open is reached through that folder in the
    // child too, on the descriptor after the sources', wherever the folder has been moved and
    // whatever now stands at its old path; the log names the file where it is.
    void aRunReachesFilesThroughTheFoldersItIsLent()
    {
        const QString held = m_dir.filePath(QStringLiteral("held"));
        QVERIFY(QDir().mkpath(held));
        // Opened close-on-exec, so the child does not get this descriptor by plain inheritance;
        // the run has to pass it on.
        const FileDescriptor folder(::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.isValid());
        QVERIFY(TestSupport::writeFileContents(held + QStringLiteral("/in.txt"), "inside"));
        const QString moved = m_dir.filePath(QStringLiteral("moved"));
        QVERIFY(QFile::rename(held, moved));
        // An empty folder now stands at the old path. Anything the child reached by that name
        // would miss in.txt and leave out.txt in the wrong place, which is checked below.
        QVERIFY(QDir().mkpath(held));
        const SourceFile source =
            SourceFile::open(QUrl::fromLocalFile(TestSupport::fixtureFile(m_dir.path(), QStringLiteral("lent.mp3"), "one")));
        const QString output = QStringLiteral("file:") + HeldFolder::path(folder.get(), QStringLiteral("out.txt"));
        const QString input = HeldFolder::path(folder.get(), QStringLiteral("in.txt"));

        const auto process = stub(script("through", "printf '%s\\n' \"$1\" \"$2\"\nprintf written > \"${1#file:}\"\ncat \"$2\" /proc/self/fd/3\n"),
                                  {output, input});
        process->readFrom(source);
        const QList<QByteArray> lines = process->run().standardOutput.split('\n');
        // The source takes descriptor 3 and the folder 4. Both arguments go through the same
        // folder and share that one descriptor, and the "file:" prefix is kept.
        QCOMPARE(lines, (QList<QByteArray>{"file:/proc/self/fd/4/out.txt", "/proc/self/fd/4/in.txt", "insideone"}));
        QCOMPARE(TestSupport::fileContents(moved + QStringLiteral("/out.txt")), QByteArray("written"));
        QCOMPARE(QDir(held).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // The paths are rewritten for the child alone, and arguments() still returns them as they
        // were given.
        QCOMPARE(process->arguments(), (QStringList{output, input}));

        const auto failing = stub(script("unwritable", "echo \"$1: Permission denied\" >&2\nexit 1\n"), {output});
        try {
            failing->run();
            QFAIL("the tool must fail");
        } catch (const FFmpegError &error) {
            // The tool saw the folder as a descriptor path, which means nothing once it has ended.
            // The message must name the folder's present place, the moved one.
            QCOMPARE(error.details(), QStringLiteral("file:") + QFileInfo(moved).canonicalFilePath()
                                          + QStringLiteral("/out.txt: Permission denied"));
        }
    }

    void aSourceThatChangesWhileItIsReadFailsTheRun_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("pictured");
        const QByteArray appends = "printf more >> \"$1\"\n";
        QTest::newRow("the tool succeeds") << appends << false;
        // The changed source must win over the tool's own failure. An FFmpegError is not caught in
        // the test, so one thrown here would fail it.
        QTest::newRow("the tool fails") << appends + "echo 'Invalid data' >&2\nexit 1\n" << false;
        // The file checked is the source's own, whatever the child read.
        QTest::newRow("the source lent without its pictures") << appends << true;
    }

    void aSourceThatChangesWhileItIsReadFailsTheRun()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, pictured);
        const QString path = m_dir.filePath(QStringLiteral("growing.m4a"));
        QString error;
        if (pictured)
            QVERIFY2(PictureFixtures::make(TestSupport::tools(), PictureFixtures::Kind::m4aUserData, path, 1, 256 << 10, 1, &error),
                     qPrintable(error));
        else
            QVERIFY(TestSupport::writeFileContents(path, "audio"));
        // The source has to be opened before the run: the script then appends to the same file by
        // its path, which makes the change visible against what was opened.
        const SourceFile source = SourceFile::open(QUrl::fromLocalFile(path));
        const auto process = stub(script("appends", body), {path});
        // The bound is 65536 bytes. It matters for the row with a picture made with 256 << 10, or
        // 262144, where the child is lent something other than the file itself.
        process->setLargestPicture(64 << 10);
        process->readFrom(source);
        try {
            process->run();
            QFAIL("The run went on over a changed file.");
        } catch (const SourceFile::Refused &refused) {
            QCOMPARE(refused, SourceFile::Refused::changed());
        }
    }

    void aSourceWhosePicturesPassTheBoundIsLentWithoutThem_data()
    {
        QTest::addColumn<qint64>("largestPicture");
        QTest::addColumn<QByteArray>("read");
        // 1 << 20 is 1048576, above the fixture's 262144, so the cover stays. The next row's 65536
        // lies below it, so the cover is hidden.
        QTest::newRow("pictures within the bound") << qint64(1 << 20) << QByteArray("covr\n");
        QTest::newRow("pictures past the bound") << qint64(64 << 10) << QByteArray("free\n");
    }

    // The child reads a copy whose cover atom is renamed "free" in place of the file itself; the run
    // tells that it read the file without its pictures.
    void aSourceWhosePicturesPassTheBoundIsLentWithoutThem()
    {
        QFETCH(qint64, largestPicture);
        QFETCH(QByteArray, read);
        const QString path = m_dir.filePath(QStringLiteral("pictured.m4a"));
        QString error;
        QVERIFY2(PictureFixtures::make(TestSupport::tools(), PictureFixtures::Kind::m4aUserData, path, 1, 256 << 10, 1, &error),
                 qPrintable(error));
        const SourceFile source = SourceFile::open(QUrl::fromLocalFile(path));
        // grep treats the file as text and prints each match on its own line. The last one is
        // taken as the cover's, since "free" may also name other atoms in such a file.
        const auto process = stub(script("cover", "grep -ao 'covr\\|free' /proc/self/fd/3 | tail -n 1\n"));
        process->setLargestPicture(largestPicture);
        process->readFrom(source);
        const FFmpegProcess::Result result = process->run();
        QCOMPARE(result.standardOutput, read);
        QCOMPARE(result.picturesLeftOut, read == "free\n");
    }

    void realFFmpegVersion()
    {
        const auto process = TestSupport::tools().ffmpeg({QStringLiteral("-version")});
        const auto result = process->run();
        QVERIFY2(result.standardOutput.startsWith("ffmpeg version "), result.standardOutput.constData());
        QCOMPARE(result.log, QString());
    }

    void realFFmpegFailureCarriesItsLog()
    {
        const auto process = TestSupport::tools().ffmpeg(
            {QStringLiteral("-i"), QStringLiteral("file:") + m_dir.filePath("absent.mp3"), QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
        try {
            process->run();
            QFAIL("ffmpeg should have failed");
        } catch (const FFmpegError &error) {
            QCOMPARE(error.kind(), FFmpegError::Kind::failed);
            // The exact code is left open, and it is enough that ffmpeg did not report success.
            QVERIFY(error.exitCode() != 0);
            QVERIFY2(error.details().contains(QStringLiteral("No such file or directory")), qPrintable(error.details()));
        }
    }
};

int main(int argc, char **argv)
{
    // An application that starts a tool and is then killed: this program again, with "--run" and
    // the tool and its one argument.
    if (argc == 4 && qstrcmp(argv[1], "--run") == 0) {
        // Blocks until the tool ends or this process is killed. No application object exists yet,
        // so run has to work without one.
        stub(QString::fromLocal8Bit(argv[2]), {QString::fromLocal8Bit(argv[3])})->run();
        return 0;
    }
    // Needed before the tests run, since one of them asks it for the path of this program.
    QCoreApplication application(argc, argv);
    FFmpegProcessTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "FFmpegProcessTest.moc"

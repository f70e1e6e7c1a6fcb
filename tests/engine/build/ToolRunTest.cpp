/*
 * Checks how ToolRun::run reports the ways a run can end. Success returns the captured result, a
 * nonzero exit becomes the error built by the callback passed last, and a launch failure or a stop
 * request comes out with its own exception type. The tools are small scripts written into one
 * temporary folder, which lives as long as the test object.
 */
#include "TestSupport.h"

#include "model/BuildError.h"
#include "build/ToolRun.h"
#include "model/CancellationError.h"

#include <QTemporaryDir>
#include <QTest>

class ToolRunTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::shared_ptr<FFmpegProcess> tool(const QByteArray &body)
    {
        return std::make_shared<FFmpegProcess>(QUrl::fromLocalFile(TestSupport::writeScript(m_dir.path(), "tool", body)),
                                               QStringList());
    }

    static BuildError packaging(const QString &details) { return BuildError::packagingFailed(details); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void givesTheResultOfARunThatSucceeds()
    {
        const FFmpegProcess::Result result =
            ToolRun::run(*tool("echo 431\n"), FFmpegProcess::StandardOutput::capture(), {}, {}, packaging);
        QCOMPARE(result.standardOutput, QByteArray("431\n"));
    }

    void aFailedRunBecomesTheStepsError()
    {
        try {
            ToolRun::run(*tool("echo 'cannot mux' >&2\nexit 1\n"), FFmpegProcess::StandardOutput::discard(), {}, {},
                         packaging);
            QFAIL("the run must fail");
        } catch (const BuildError &error) {
            // The script's echo ends its text with a line feed, but the expected details have
            // none, so it must be stripped before the callback sees the text.
            QCOMPARE(error, BuildError::packagingFailed(QStringLiteral("cannot mux")));
        }
    }

    void aLaunchFailurePassesUnchanged()
    {
        // Nothing was written under this name, so the start itself fails and no exit code exists
        // to turn into a BuildError.
        FFmpegProcess missing(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing"))), {});
        try {
            ToolRun::run(missing, FFmpegProcess::StandardOutput::discard(), {}, {}, packaging);
            QFAIL("the run must not start");
        } catch (const FFmpegError &error) {
            QCOMPARE(error.kind(), FFmpegError::Kind::launchFailed);
        }
    }

    void aStopPassesUnchanged()
    {
        std::stop_source stop;
        // Stopping before the run starts means that a run which honours the token need not wait
        // out the 30 seconds.
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancellationError, ToolRun::run(*tool("sleep 30\n"), FFmpegProcess::StandardOutput::discard(),
                                                                 {}, stop.get_token(), packaging));
    }
};

// Q_OBJECT stands in a source file here, so the moc output has to be included after the class.
QTEST_GUILESS_MAIN(ToolRunTest)
#include "ToolRunTest.moc"

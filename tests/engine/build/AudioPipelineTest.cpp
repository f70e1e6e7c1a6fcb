#include "TestSupport.h"

#include "build/AudioPipeline.h"
#include "build/BookAudio.h"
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

using RawFormat = AudioPipeline::RawFormat;
using Delivery = AudioPipeline::Delivery;

namespace {

// A stand-in ffmpeg that runs the script "<role>.sh" of its folder, the role being given as an
// argument "role=<name>", else "writer" for a run that reads "pipe:0", else the name of its first
// file.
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

// A stand-in ffprobe that runs the script "<name of its file>.probe" of its folder, and fails when
// there is none.
const QByteArray ffprobeStub = R"(
for a in "$@"; do last=$a; done
probe="$(dirname "$0")/$(basename "${last#file:}").probe"
[ -f "$probe" ] && exec /bin/sh "$probe" "$@"
echo "No such file or directory" >&2
exit 1
)";

// One ADTS frame of 8 bytes with one raw data block: a header for a frame length of 8, then one
// payload byte; as printf writes it.
const QByteArray adtsFrame = "\\377\\361\\120\\200\\001\\037\\374\\000";

QByteArray printFrames(int count)
{
    return "printf '" + adtsFrame.repeated(count) + "'\n";
}

AudioFileInfo info(const QString &path, double duration, int sampleRate = 44100)
{
    return AudioFileInfo(QUrl::fromLocalFile(path), duration, AudioFormat(), QStringLiteral("aac"),
                         QStringLiteral("LC"), sampleRate, 2, 128000, {}, false, {});
}

struct Report
{
    int index;
    double fraction;
};

class ReportLog
{
public:
    AudioPipeline::Progress handler()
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

class AudioPipelineTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<AudioPipeline> m_pipeline;
    std::optional<BookAudio> m_audio;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl list() const { return QUrl::fromLocalFile(path(QStringLiteral("sources.ffconcat"))); }
    QUrl book() const { return QUrl::fromLocalFile(path(QStringLiteral("book.m4b"))); }

    void role(const QString &name, const QByteArray &body)
    {
        QVERIFY(TestSupport::writeFileContents(path(name + QStringLiteral(".sh")), body));
    }

    QList<AudioFileInfo> inputs(const QList<double> &durations)
    {
        QList<AudioFileInfo> infos;
        for (qsizetype i = 0; i < durations.size(); ++i)
            infos.append(info(path(QStringLiteral("in%1.mp3").arg(i)), durations[i]));
        return infos;
    }

    // The stand-in ffprobe's answer for `file`; it leaves its arguments in "<file>.probed".
    void probe(const QString &file, const QByteArray &body)
    {
        QVERIFY(TestSupport::writeFileContents(path(file + QStringLiteral(".probe")), "echo \"$*\" > \"$(dirname \"$0\")/" + QFile::encodeName(file) + ".probed\"\n" + body));
    }

    static QStringList writer() { return {QStringLiteral("role=writer")}; }
    static AudioPipeline::ReaderArguments readers()
    {
        return [](int i) { return QStringList{QStringLiteral("role=reader%1").arg(i)}; };
    }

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
        m_audio.emplace(tools);
        role(QStringLiteral("writer"), "echo $$ > \"$(dirname \"$0\")/writer.pid\"\nexec cat > \"$(dirname \"$0\")/out\"\n");
    }

    void joinsTheReadersInInputOrder()
    {
        // The first reader is the slowest to start, so readers started ahead finish before it.
        role(QStringLiteral("reader0"), "sleep 0.3; head -c 200000 /dev/zero | tr '\\0' a\n");
        role(QStringLiteral("reader1"), "head -c 300000 /dev/zero | tr '\\0' b\n");
        role(QStringLiteral("reader2"), "printf ccccc\n");
        role(QStringLiteral("reader3"), "exit 0\n");
        const QList<Delivery> delivered = m_pipeline->stream(inputs({1, 1, 1, 1}), {}, writer(), readers());
        QCOMPARE(delivered, (QList<Delivery>{{200000, 0}, {300000, 0}, {5, 0}, {0, 0}}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))),
                 QByteArray(200000, 'a') + QByteArray(300000, 'b') + QByteArray(5, 'c'));
    }

    void reportsProgressInInputOrder()
    {
        const auto report = [](const char *microseconds) {
            return QByteArray("printf 'out_time_us=") + microseconds + "\\nprogress=continue\\n' >&2\n";
        };
        role(QStringLiteral("reader0"), "sleep 0.3\n" + report("4000000"));
        role(QStringLiteral("reader1"), report("5000000") + report("25000000"));
        role(QStringLiteral("reader2"), report("1000000"));
        ReportLog log;
        m_pipeline->stream(inputs({10, 20, 30}), {}, writer(), readers(), RawFormat::pcm, log.handler());

        const std::vector<Report> reports = log.reports();
        QCOMPARE(reports.size(), size_t(4));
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
            [&] { m_pipeline->stream(infos, {"One", "Two", "Three"}, writer(), readers()); });
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("Invalid data found")));
        }
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))), QByteArray("first"));
        AppLogger::shared().flush();
        const QByteArray logged = TestSupport::fileContents(AppLogger::shared().fileURL().toLocalFile());
        QVERIFY(logged.contains("Reading failed for " + QFile::encodeName(path("in1.mp3")) + ": Invalid data found"));
    }

    void theWritersFailureTakesPrecedence()
    {
        role(QStringLiteral("writer"), "head -c 10 > /dev/null; echo 'Invalid frame size' >&2; exit 3\n");
        role(QStringLiteral("reader0"), "printf 0123456789\n");
        // Writes into a pipe that nobody reads any more, and fails on it.
        role(QStringLiteral("reader1"), "sleep 0.2; head -c 3000000 /dev/zero\n");
        const std::exception_ptr failure = failureOf(
            [&] { m_pipeline->stream(inputs({1, 1}), {"One", "Two"}, writer(), readers()); });
        try {
            std::rethrow_exception(failure);
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("Invalid frame size")));
        }
    }

    void noInputs()
    {
        QCOMPARE(m_pipeline->stream({}, {}, writer(), readers()), QList<Delivery>());
        QVERIFY(QFileInfo::exists(path(QStringLiteral("out"))));

        role(QStringLiteral("writer"), "echo 'no input' >&2; exit 1\n");
        try {
            m_pipeline->stream({}, {}, writer(), readers());
            QFAIL("an empty input must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::encodingFailed(QStringLiteral("no input")));
        }
    }

    void cancellingKillsTheWriterAndEveryReader()
    {
        role(QStringLiteral("reader0"), "echo $$ > \"$(dirname \"$0\")/reader0.pid\"; printf abc; exec sleep 30\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        std::stop_source stop;
        std::exception_ptr failure;
        std::jthread build([&] {
            failure = failureOf(
                [&] { m_pipeline->stream(inputs({1, 1}), {}, writer(), readers(), RawFormat::pcm, {}, stop.get_token()); });
        });
        const QList<pid_t> pids = {pidOf(QStringLiteral("writer.pid")), pidOf(QStringLiteral("reader0.pid")),
                                   pidOf(QStringLiteral("reader1.pid"))};
        stop.request_stop();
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
        role(QStringLiteral("reader0"), "sleep 0.3; echo broken >&2; exit 1\n");
        role(QStringLiteral("reader1"), "echo $$ > \"$(dirname \"$0\")/reader1.pid\"; exec sleep 30\n");
        role(QStringLiteral("reader2"), "echo $$ > \"$(dirname \"$0\")/reader2.pid\"; exec sleep 30\n");
        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(BuildError,
                                 m_pipeline->stream(inputs({1, 1, 1}), {"One", "Two", "Three"}, writer(), readers()));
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
            m_pipeline->stream(inputs({1, 1}), {}, writer(), readers(), RawFormat::adts);
        QCOMPARE(delivered, (QList<Delivery>{{24, 3}, {16, 3}}));
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))).size(), 40);
    }

    void uncountableAdtsIsADecodingFailure_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("not ADTS") << QByteArray("printf 'not a frame'\n");
        QTest::newRow("cut inside a frame") << QByteArray("printf '\\377\\361\\120\\200\\001\\037\\374'\n");
        QTest::newRow("nothing") << QByteArray("exit 0\n");
    }

    void uncountableAdtsIsADecodingFailure()
    {
        QFETCH(QByteArray, output);
        role(QStringLiteral("reader0"), printFrames(2));
        role(QStringLiteral("reader1"), output);
        try {
            m_pipeline->stream(inputs({1, 1}), {"One", "Two"}, writer(), readers(), RawFormat::adts);
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("The number of AAC frames could not be read.")));
        }
    }

    void passthroughCountsFirstAndWritesTheBookWithTheLengths()
    {
        QList<AudioFileInfo> infos = inputs({1, 1});
        infos[1].sampleRate = 22050;
        role(QStringLiteral("in0.mp3"), printFrames(431));
        role(QStringLiteral("in1.mp3"), printFrames(2));
        probe(QStringLiteral("in0.mp3"), "echo 431\n");
        probe(QStringLiteral("in1.mp3"), "echo 2\n");
        QList<double> written;
        bool countedFirst = false;
        const auto writer = [&](const QList<double> &lengths, const QStringList &) {
            written = lengths;
            countedFirst = QFileInfo::exists(path(QStringLiteral("in0.mp3.probed")))
                && QFileInfo::exists(path(QStringLiteral("in1.mp3.probed")))
                && !QFileInfo::exists(path(QStringLiteral("out")));
            return QStringList{QStringLiteral("role=writer")};
        };
        const QList<double> lengths = m_audio->passthrough(TestSupport::unitRecords(infos, {"One", "Two"}), list(), book(), writer);
        QCOMPARE(lengths, (QList<double>{441344.0 / 44100, 2048.0 / 22050}));
        QCOMPARE(written, lengths);
        QVERIFY(countedFirst);
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))).size(), 433 * 8);
    }

    void passthroughGivesTheFramesReallyDelivered()
    {
        // The count said 3, but the reader delivered 2: the marks were placed for 3, and the lengths
        // given back tell the builder so.
        role(QStringLiteral("in0.mp3"), printFrames(3));
        role(QStringLiteral("in1.mp3"), printFrames(2));
        probe(QStringLiteral("in0.mp3"), "echo 3\n");
        probe(QStringLiteral("in1.mp3"), "echo 3\n");
        QList<double> written;
        const QList<double> lengths = m_audio->passthrough(TestSupport::unitRecords(inputs({1, 1}), {"One", "Two"}), list(), book(),
                                                           [&](const QList<double> &given, const QStringList &) {
            written = given;
            return QStringList{QStringLiteral("role=writer")};
        });
        QCOMPARE(written, (QList<double>{3072.0 / 44100, 3072.0 / 44100}));
        QCOMPARE(lengths, (QList<double>{3072.0 / 44100, 2048.0 / 44100}));
    }

    void passthroughReadsTheStoredCountsWithoutATool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("frames");
        // The "moov" of an MPEG-4 file with a text track and a sound track of 431 samples.
        const auto trak = [](const QByteArray &handler, quint32 samples) {
            QByteArray hdlr(8, '\0');
            hdlr += handler + QByteArray(12, '\0');
            QByteArray stsz(8, '\0');
            stsz += QByteArray::fromHex(QByteArray::number(samples, 16).rightJustified(8, '0'));
            const QByteArray stbl = TestSupport::mp4Atom("stbl", TestSupport::mp4Atom("stsz", stsz));
            return TestSupport::mp4Atom(
                "trak", TestSupport::mp4Atom("mdia", TestSupport::mp4Atom("hdlr", hdlr)
                                                         + TestSupport::mp4Atom("minf", stbl)));
        };
        const QByteArray mp4 = TestSupport::mp4Atom("ftyp", "M4A \0\0\0\0")
            + TestSupport::mp4Atom("moov", trak("text", 3) + trak("soun", 431)) + TestSupport::mp4Atom("mdat");
        QTest::newRow("MPEG-4") << QStringLiteral("in0.m4a") << mp4 << qint64(431);
        QTest::newRow("ADTS") << QStringLiteral("in0.aac") << QByteArray::fromHex("fff15080011ffc00").repeated(5)
                              << qint64(5);
    }

    void passthroughReadsTheStoredCountsWithoutATool()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(qint64, frames);
        QVERIFY(TestSupport::writeFileContents(path(name), contents));
        role(name, printFrames(int(frames)));
        QList<AudioFileInfo> infos = {info(path(name), 1)};
        const QList<double> lengths = m_audio->passthrough(TestSupport::unitRecords(infos, {"One"}), list(), book(),
                                                           [](const QList<double> &, const QStringList &) {
            return QStringList{QStringLiteral("role=writer")};
        });
        QCOMPARE(lengths, QList<double>{double(frames * 1024) / 44100});
        // The stand-in ffprobe would have failed: there is no probe for the file.
        QVERIFY(!QFileInfo::exists(path(name + QStringLiteral(".probed"))));
    }

    void frameCounts_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qint64>("count");
        QTest::newRow("count") << QByteArray("431") << qint64(431);
        QTest::newRow("white space and sign") << QByteArray(" +12\n\n") << qint64(12);
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << (qint64(1) << 32);
        QTest::newRow("not available") << QByteArray("N/A") << qint64(0);
        QTest::newRow("nothing") << QByteArray("") << qint64(0);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(0);
        QTest::newRow("trailing text") << QByteArray("12 frames") << qint64(0);
    }

    void frameCounts()
    {
        QFETCH(QByteArray, output);
        QFETCH(qint64, count);
        probe(QStringLiteral("in0.mp3"), "echo 7\n");
        probe(QStringLiteral("in1.mp3"), "printf '%s' '" + output + "'\n");
        const QList<AudioFileInfo> infos = inputs({1, 1});
        const QList<QUrl> files = {infos[0].url, infos[1].url};
        try {
            const QList<qint64> counts = m_audio->frameCounts(files, TestSupport::unitRecords(infos, {"One", "Two"}));
            QCOMPARE(counts, (QList<qint64>{7, count}));
        } catch (const BuildError &error) {
            QCOMPARE(count, qint64(0));
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("The number of AAC frames could not be read.")));
        }
        // The packets the demuxer delivers are counted, never the container's own figure.
        const QByteArray arguments = TestSupport::fileContents(path(QStringLiteral("in1.mp3.probed"))).trimmed();
        QVERIFY2(arguments.endsWith(" -count_packets -select_streams a:0 -show_entries stream=nb_read_packets -of csv=p=0 file:"
                                    + QFile::encodeName(path(QStringLiteral("in1.mp3")))),
                 arguments.constData());
    }

    void aFileThatCannotBeCountedFailsItsChapter()
    {
        probe(QStringLiteral("in0.mp3"), "echo 7\n");
        // in1.mp3 has no probe: the stand-in fails as ffprobe does for a missing file.
        const QList<AudioFileInfo> infos = inputs({1, 1});
        try {
            m_audio->frameCounts({infos[0].url, infos[1].url}, TestSupport::unitRecords(infos, {"One", "Two"}));
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("No such file or directory")));
        }
    }

    void countsAtMostSixFilesAtOnce()
    {
        QList<double> durations(12, 1.0);
        const QList<AudioFileInfo> infos = inputs(durations);
        QList<QUrl> files;
        QStringList titles;
        for (qsizetype i = 0; i < infos.size(); ++i) {
            probe(QStringLiteral("in%1.mp3").arg(i),
                  "echo start >> \"$(dirname \"$0\")/counting.log\"; sleep 0.2; "
                  "echo end >> \"$(dirname \"$0\")/counting.log\"; echo 5\n");
            files.append(infos[i].url);
            titles.append(QString::number(i));
        }
        QCOMPARE(m_audio->frameCounts(files, TestSupport::unitRecords(infos, titles)), QList<qint64>(12, 5));
        const int most = TestSupport::mostAtOnce(path(QStringLiteral("counting.log")));
        QVERIFY2(most >= 2 && most <= 6, QByteArray::number(most));
    }

    void lengthsFromFrames()
    {
        QCOMPARE(BookAudio::lengthOfFrames(431, 44100), 441344.0 / 44100);
        // 2^31 frames overflow 32 bits once multiplied by 1024.
        QCOMPARE(BookAudio::lengthOfFrames(qint64(1) << 31, 48000), double(qint64(1) << 41) / 48000);
    }
};

QTEST_GUILESS_MAIN(AudioPipelineTest)
#include "AudioPipelineTest.moc"

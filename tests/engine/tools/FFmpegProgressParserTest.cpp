/*
 * Feeds lines of ffmpeg's progress output to FFmpegProgressParser and compares the reports it
 * gives with the expected ones. Lines gather into a block until a "progress" line with a value
 * closes it and yields one report. Most cases are table rows run through a fresh parser, and the
 * last test replays a recorded transcript. isProgressLine is tested apart from consume because it
 * is the stricter of the two: it refuses padded keys that consume accepts.
 */
#include "tools/FFmpegProgressParser.h"

#include <QFile>
#include <QTest>

using Reports = QList<FFmpegProgress>;

namespace {

// A new parser for each call, so no row sees values left by another. Lines that close no block
// return nothing and add no report.
Reports feed(const QStringList &lines)
{
    FFmpegProgressParser parser;
    Reports reports;
    for (const QString &line : lines) {
        if (const auto progress = parser.consume(line))
            reports.append(*progress);
    }
    return reports;
}

// Takes the fields in the order of FFmpegProgress: time in seconds, speed, size, end. An empty
// pair of braces stands for a value the block did not give.
FFmpegProgress progress(std::optional<double> outTime, std::optional<double> speed,
                        std::optional<qint64> totalSize, bool finished)
{
    return FFmpegProgress{outTime, speed, totalSize, finished};
}

} // namespace

class FFmpegProgressParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blocks_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Reports>("expected");

        QTest::newRow("one block")
            << QStringList{"out_time_us=2500000", "total_size=1024", "speed=1.5x", "progress=continue"}
            << Reports{progress(2.5, 1.5, 1024, false)};
        QTest::newRow("last block")
            << QStringList{"out_time_us=2500000", "total_size=1024", "speed=1.5x", "progress=end"}
            << Reports{progress(2.5, 1.5, 1024, true)};
        // In spite of its name the key counts microseconds, like out_time_us, so 2500000 is 2.5
        // seconds and not 2500.
        QTest::newRow("out_time_ms carries microseconds")
            << QStringList{"out_time_ms=2500000", "progress=continue"} << Reports{progress(2.5, {}, {}, false)};
        QTest::newRow("last out-time of a block wins")
            << QStringList{"out_time_us=1000000", "out_time_ms=3000000", "progress=continue"}
            << Reports{progress(3.0, {}, {}, false)};
        QTest::newRow("N/A and negative out-times are ignored")
            << QStringList{"out_time_us=N/A", "out_time_ms=-5", "progress=continue"}
            << Reports{progress({}, {}, {}, false)};
        QTest::newRow("a bad out-time keeps the earlier one")
            << QStringList{"out_time_us=1000000", "out_time_ms=N/A", "progress=continue"}
            << Reports{progress(1.0, {}, {}, false)};
        // One trailing "x" is dropped and the rest must be a number: "2xx" leaves "2x" and gives
        // no speed, while "72.5" passes without the "x". Padding and exponents are accepted.
        QTest::newRow("speeds")
            << QStringList{"speed=N/A", "progress=continue", "speed=2x", "progress=continue",
                           "speed=2xx", "progress=continue", "speed=   1x", "progress=continue",
                           "speed=1.58e+03x", "progress=continue", "speed=72.5", "progress=continue"}
            << Reports{progress({}, {}, {}, false), progress({}, 2.0, {}, false), progress({}, {}, {}, false),
                       progress({}, 1.0, {}, false), progress({}, 1580.0, {}, false),
                       progress({}, 72.5, {}, false)};
        // The largest qint64 is still accepted. A number past it gives no size at all, not a
        // clipped one, and so does a number followed by a unit.
        QTest::newRow("total sizes")
            << QStringList{"total_size=N/A", "progress=continue", "total_size=+42", "progress=continue",
                           "total_size=9223372036854775807", "progress=continue", "total_size=12 kB",
                           "progress=continue", "total_size=99999999999999999999", "progress=continue"}
            << Reports{progress({}, {}, {}, false), progress({}, {}, 42, false),
                       progress({}, {}, std::numeric_limits<qint64>::max(), false), progress({}, {}, {}, false),
                       progress({}, {}, {}, false)};
        // The second block holds nothing but its closing line, so its report must be empty apart
        // from the end mark. The first also shows that 5 microseconds are not rounded away.
        QTest::newRow("values do not leak into the next block")
            << QStringList{"total_size=10", "out_time_us=5", "speed=1x", "progress=continue", "progress=end"}
            << Reports{progress(0.000005, 1.0, 10, false), progress({}, {}, {}, true)};
        QTest::newRow("any other progress value is not the end")
            << QStringList{"progress=ended"} << Reports{progress({}, {}, {}, false)};
        QTest::newRow("padded keys and values are accepted by consume")
            << QStringList{" out_time_us = 2000000 ", "\tprogress=end\t"} << Reports{progress(2.0, {}, {}, true)};
        // Without an equals sign even "progress" closes nothing. "frame=12" has a value but no
        // block is closed after it, so no report comes out.
        QTest::newRow("lines without a value are ignored")
            << QStringList{"out_time_us", "speed", "frame=12", "progress"} << Reports{};
    }

    void blocks()
    {
        QFETCH(QStringList, lines);
        QFETCH(Reports, expected);
        QCOMPARE(feed(lines), expected);
    }

    void progressLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isProgress");

        for (const char *key : {"frame", "fps", "stream_0_0_q", "bitrate", "total_size", "out_time_us",
                                "out_time_ms", "out_time", "dup_frames", "drop_frames", "speed", "progress"})
            QTest::newRow(key) << QString::fromLatin1(key) + QStringLiteral("=1") << true;
        QTest::newRow("empty value") << QStringLiteral("speed=") << true;
        // A padded key makes the line log text here, though consume would read it.
        QTest::newRow("space before the key") << QStringLiteral(" frame=1") << false;
        QTest::newRow("space before the equals sign") << QStringLiteral("frame =1") << false;
        QTest::newRow("unknown key") << QStringLiteral("title=Intro") << false;
        // The list of keys holds the exact name stream_0_0_q, with no pattern for other streams.
        QTest::newRow("second stream quality") << QStringLiteral("stream_0_1_q=28.0") << false;
        QTest::newRow("no equals sign") << QStringLiteral("progress") << false;
        QTest::newRow("log line with equals later") << QStringLiteral("Error: speed=1x is odd") << false;
        QTest::newRow("upper case") << QStringLiteral("SPEED=1x") << false;
    }

    void progressLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, isProgress);
        // The text and byte overloads must agree on every row.
        QCOMPARE(FFmpegProgressParser::isProgressLine(QStringView(line)), isProgress);
        QCOMPARE(FFmpegProgressParser::isProgressLine(QByteArrayView(line.toUtf8())), isProgress);
    }

    // A transcript that ffmpeg 5.1 wrote for a short AAC encode, read as the runner reads it.
    void recordedTranscript()
    {
        QFile file(QStringLiteral(MARLOWEN_TEST_SOURCE_DIR "/engine/tools/data/ffmpeg-5.1-progress.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Splitting leaves an empty piece after a final newline, so empty lines are let
            // through here and not fed to the parser.
            QVERIFY(line.isEmpty() || FFmpegProgressParser::isProgressLine(QByteArrayView(line)));
            if (!line.isEmpty())
                lines.append(QString::fromUtf8(line));
        }

        const Reports reports = feed(lines);
        QCOMPARE(reports.size(), 5);
        QCOMPARE(reports.first(), progress(0.0, 0.0, 44, false));
        // The transcript's times are in microseconds, so 464399 is read as 0.464399 seconds.
        QCOMPARE(reports.at(1), progress(0.464399, 0.924, 44, false));
        QCOMPARE(reports.last(), progress(1.509297, 0.999, 13536, true));
        // Reading the time without a check relies on every block of this transcript having one.
        // The times must rise strictly from block to block.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(*reports.at(i).outTime > *reports.at(i - 1).outTime);
    }
};

// Supplies main with a QCoreApplication, as these tests need no window system.
QTEST_GUILESS_MAIN(FFmpegProgressParserTest)
#include "FFmpegProgressParserTest.moc"

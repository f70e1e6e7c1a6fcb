/*
 * Checks which unit and fraction StretchProgress reports as the stretches of a book move forward.
 * Both tests pass it a callback that appends each report to a list, then drive it by hand with
 * plain numbers in place of encoders. The data-driven test follows the order of a build:
 * startEncoding with the layout and sample counts, then encoding or finished for each stretch, and
 * joining last. The other calls counting alone, the step before encoding starts.
 */
#include "TestSupport.h"

#include "build/StretchProgress.h"

#include <QTest>
#include <utility>

namespace {

constexpr int sampleRate = 44100;

QList<double> times(int count, double seconds)
{
    // Parentheses pick the constructor that repeats one value; braces would ask for a list of the
    // two arguments.
    return QList<double>(count, seconds);
}

QList<double> everyStretch(int count, double fraction)
{
    return QList<double>(count, fraction);
}

} // namespace

class StretchProgressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rounds of reports from the stretches, each stretch reporting its fraction in order (1 is a
    // stretch that finished), and the unit named after each round: the one at the book's position
    // of the encoding's progress, however far each stretch has come.
    void namesTheUnitWhereTheEncodingIs_data()
    {
        // Column names and types must match the QFETCH calls in the test, which runs once for each
        // row.
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<QList<double>>>("rounds");
        QTest::addColumn<QList<int>>("shown");
        // Equal fractions put the book's position at that fraction of 2700 seconds: 0.3 gives 810,
        // still in the first file, 0.5 gives 1350 in the second, and 0.7 gives 1890 in the third.
        QTest::newRow("three files of fifteen minutes")
            << times(3, 900) << 8
            << QList<QList<double>>{everyStretch(8, 0.04), everyStretch(8, 0.3), everyStretch(8, 0.5),
                                    everyStretch(8, 0.7), everyStretch(8, 0.86), everyStretch(8, 1)}
            << QList<int>{0, 0, 1, 2, 2, 2};
        QTest::newRow("twelve files of five minutes")
            << times(12, 300) << 8
            << QList<QList<double>>{everyStretch(8, 0.05), everyStretch(8, 0.26), everyStretch(8, 0.6),
                                    everyStretch(8, 0.99), everyStretch(8, 1)}
            << QList<int>{0, 3, 7, 11, 11};
        // The first stretch, which the old rule waited for, lags behind the others.
        QTest::newRow("the first stretch behind")
            << times(3, 900) << 8
            << QList<QList<double>>{{0.1, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9}, {0.1, 1, 1, 1, 1, 1, 1, 1}}
            << QList<int>{2, 2};
        // Seven halves and a zero average 0.4375, or about 1050 of 2400 seconds, which lies in the
        // second file.
        QTest::newRow("a later stretch behind")
            << times(4, 600) << 8 << QList<QList<double>>{{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0}}
            << QList<int>{1};
        // A fraction that goes back counts as the one already reached.
        QTest::newRow("never back")
            << times(3, 900) << 8 << QList<QList<double>>{everyStretch(8, 0.7), everyStretch(8, 0.2)}
            << QList<int>{2, 2};
        // The position moves from 240 to 330 of 600 seconds, so the unit goes from 0 straight to
        // 2.
        QTest::newRow("an empty file is passed over")
            << QList<double>{300, 0, 300} << 5 << QList<QList<double>>{everyStretch(5, 0.4), everyStretch(5, 0.55)}
            << QList<int>{0, 2};
        QTest::newRow("one long file") << times(1, 7200) << 8
                                       << QList<QList<double>>{everyStretch(8, 0.5), everyStretch(8, 1)}
                                       << QList<int>{0, 0};
    }

    void namesTheUnitWhereTheEncodingIs()
    {
        QFETCH(QList<double>, seconds);
        QFETCH(int, count);
        QFETCH(QList<QList<double>>, rounds);
        QFETCH(QList<int>, shown);
        QList<AudioFileInfo> infos;
        QList<qint64> counts;
        qint64 samples = 0;
        for (const double length : seconds) {
            infos.append(TestSupport::timedInfo(length, 64000));
            counts.append(qint64(length * sampleRate));
            samples += counts.last();
        }
        const QList<UnitRecord> units = TestSupport::unitRecords(infos, {}, QList<bool>(infos.size(), false));
        // A stored count is present, even though it is zero, so no source waits to be counted; the
        // real counts go to startEncoding.
        const QList<StretchedTranscode::Source> sources(infos.size(), StretchedTranscode::Source{qint64(0), true});
        const QList<StretchedTranscode::Stretch> stretches = StretchedTranscode::layout(samples, count);
        // The layout can drop joins in short audio, and the rounds below index one stretch per
        // fraction.
        QCOMPARE(stretches.size(), count);

        QList<std::pair<int, double>> reports;
        const AudioPipeline::Progress progress = [&](int unit, double fraction) { reports.append({unit, fraction}); };
        StretchProgress reporting(progress, units, sources, count, sampleRate);
        reporting.startEncoding(stretches, counts);
        QList<int> named;
        for (const QList<double> &round : rounds) {
            for (qsizetype j = 0; j < round.size(); ++j) {
                if (round[j] == 1)
                    reporting.finished(int(j));
                else
                    reporting.encoding(int(j), round[j]);
            }
            // Takes the latest report, which may date from an earlier round; the first round must
            // report something, or the list is empty here.
            named.append(reports.last().first);
        }
        QCOMPARE(named, shown);
        // Compares neighbouring reports, so a step back inside a round fails too.
        for (qsizetype k = 1; k < reports.size(); ++k) {
            QVERIFY(reports[k].first >= reports[k - 1].first);
            QVERIFY(reports[k].second >= reports[k - 1].second);
        }
        // The join names the last unit and ends the work.
        reporting.joining(1);
        // The extra parentheses keep the comma in the template arguments from splitting the
        // macro's arguments.
        QCOMPARE(reports.last(), (std::pair<int, double>{int(units.size()) - 1, 1.0}));
    }

    // Counting names the first unit; its share of the fraction grows with the seconds counted.
    void countingStaysAtTheStart()
    {
        const QList<AudioFileInfo> infos = {TestSupport::timedInfo(600, 64000), TestSupport::timedInfo(600, 64000)};
        const QList<UnitRecord> units = TestSupport::unitRecords(infos, {}, {false, false});
        QList<std::pair<int, double>> reports;
        const AudioPipeline::Progress progress = [&](int unit, double fraction) { reports.append({unit, fraction}); };
        StretchProgress reporting(progress, units, QList<StretchedTranscode::Source>(2), 8, sampleRate);
        // The second file is counted first, so a unit taken from the file's index would show up as
        // 1. The seconds counted go from 600 to 900 of 1200.
        reporting.counting(1, 600);
        reporting.counting(0, 300);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0].first, 0);
        QCOMPARE(reports[1].first, 0);
        QVERIFY(reports[0].second > 0);
        QVERIFY(reports[1].second > reports[0].second);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(StretchProgressTest)
#include "StretchProgressTest.moc"

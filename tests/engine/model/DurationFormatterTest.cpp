/*
 * Checks the two texts made from a count of seconds: a timestamp that has its hours written out
 * even at zero, and a clock that leaves them out below one hour. One table holds both expected
 * texts for each input, so the two stay in step on fractions, negative and non-finite values and
 * overflow.
 */
#include "model/DurationFormatter.h"

#include <QTest>

#include <limits>

class DurationFormatterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
};

void DurationFormatterTest::texts_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("clock");
    const auto row = [](const char *name, double seconds, const char *timestamp, const char *clock) {
        QTest::newRow(name) << seconds << QString::fromLatin1(timestamp) << QString::fromLatin1(clock);
    };
    row("zero", 0, "0:00:00", "0:00");
    // 3725 is 3600 + 120 + 5; the .9 is cut, not rounded up to 06.
    row("fraction dropped", 3725.9, "1:02:05", "1:02:05");
    row("just under a minute", 59.99, "0:00:59", "0:59");
    row("ten minutes", 600, "0:10:00", "10:00");
    row("one hour", 3600, "1:00:00", "1:00:00");
    row("more than a day", 90000, "25:00:00", "25:00:00");
    row("negative", -5, "0:00:00", "0:00");
    row("negative fraction", -0.5, "0:00:00", "0:00");
    row("not a number", std::numeric_limits<double>::quiet_NaN(), "0:00:00", "0:00");
    // Infinity becomes zero, whereas a huge finite value is clamped to the maximum.
    row("infinity", std::numeric_limits<double>::infinity(), "0:00:00", "0:00");
    row("minus infinity", -std::numeric_limits<double>::infinity(), "0:00:00", "0:00");
    // Past the range of a 64-bit count the value is clamped instead of overflowing.
    row("largest double below 2^63", 9223372036854774784.0, "2562047788015215:13:04",
        "2562047788015215:13:04");
    // The clamp gives 2^63 - 1 seconds, which is 2562047788015215 hours and 1807 seconds, or
    // 30:07.
    row("2^63", 9223372036854775808.0, "2562047788015215:30:07", "2562047788015215:30:07");
    row("largest double", std::numeric_limits<double>::max(), "2562047788015215:30:07",
        "2562047788015215:30:07");
}

void DurationFormatterTest::texts()
{
    QFETCH(double, seconds);
    QFETCH(QString, timestamp);
    QFETCH(QString, clock);
    QCOMPARE(DurationFormatter::timestamp(seconds), timestamp);
    QCOMPARE(DurationFormatter::clock(seconds), clock);
}

QTEST_GUILESS_MAIN(DurationFormatterTest)
#include "DurationFormatterTest.moc"

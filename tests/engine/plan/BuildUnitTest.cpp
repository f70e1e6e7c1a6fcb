/*
 * Checks how a list of chapters is grouped into build units and how a unit shares a measured
 * length among its chapters. The grouping rows feed chapters made by ready(), pending() and
 * failed() to BuildUnit::units() and compare the result, in order, with units that built() expands
 * from the short ExpectedUnit form. The duration rows set the chapter lengths of one unit and call
 * chapterDurations() on it. QtTest pairs a slot with the one of the same name ending in _data, so
 * column names and types must match the QFETCH lines.
 */
#include "plan/BuildUnit.h"

#include <QTest>

class BuildUnitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grouping_data();
    void grouping();
    void chapterDurations_data();
    void chapterDurations();
};

namespace {

using Segment = Chapter::Segment;

// The expected form of a unit, written short: -1 as start means whole file.
struct ExpectedUnit
{
    int file = 0;
    // Read by built() only for a start of 0 or more; otherwise the unit keeps the duration of the
    // file.
    double duration = 0;
    double start = -1;
    bool readsToEnd = true;
    // Positions in the input list, end exclusive; chapters that are not ready still count, so a
    // unit after a pending second chapter begins at 2.
    qsizetype begin = 0;
    qsizetype end = 0;
    QList<double> lengths;
};

QUrl fileURL(int file)
{
    return QUrl::fromLocalFile(QStringLiteral("/books/part%1.m4a").arg(file));
}

AudioFileInfo info(int file, double duration)
{
    return AudioFileInfo(fileURL(file), duration, AudioFormat{AudioFormat::Aac{}}, QStringLiteral("aac"),
                         QStringLiteral("LC"), 44100, 2, 64000, {}, false, {});
}

// The analysis holds the length of the whole file even for a segment, which shows whether the
// segment reaches the end: 400 of 400.05 does, 400 of 600 does not.
Chapter ready(int file, double fileDuration, std::optional<Segment> segment = {})
{
    Chapter chapter{QUuid::createUuid(), fileURL(file), QStringLiteral("c"), {}, segment};
    chapter.analysis.value = Chapter::Analysis::Ready{info(file, fileDuration)};
    return chapter;
}

Chapter pending(int file)
{
    return Chapter{QUuid::createUuid(), fileURL(file), QStringLiteral("p"), {}, std::nullopt};
}

Chapter failed(int file)
{
    Chapter chapter = pending(file);
    chapter.analysis.value = Chapter::Analysis::Failed{QStringLiteral("unreadable")};
    return chapter;
}

BuildUnit built(const ExpectedUnit &expected, double fileDuration)
{
    BuildUnit unit;
    unit.info = info(expected.file, fileDuration);
    // Zero is a real start, that of a unit cut short at its end, so it must not be taken for a
    // whole file.
    if (expected.start >= 0) {
        unit.start = expected.start;
        unit.info.duration = expected.duration;
    }
    unit.readsToEnd = expected.readsToEnd;
    unit.chapters = {expected.begin, expected.end};
    unit.chapterLengths = expected.lengths;
    return unit;
}

// The fields are compared singly first, so a failure names the one that differs. A failed check
// leaves only this function, so the caller has to ask for the failure itself.
void compareUnit(const BuildUnit &actual, const BuildUnit &expected)
{
    QCOMPARE(actual.info.url, expected.info.url);
    QCOMPARE(actual.info.duration, expected.info.duration);
    QCOMPARE(actual.start, expected.start);
    QCOMPARE(actual.isCut(), expected.start.has_value());
    QCOMPARE(actual.readsToEnd, expected.readsToEnd);
    QCOMPARE(actual.chapters.begin, expected.chapters.begin);
    QCOMPARE(actual.chapters.end, expected.chapters.end);
    QCOMPARE(actual.chapterLengths, expected.chapterLengths);
    QVERIFY(actual == expected);
}

} // namespace

void BuildUnitTest::grouping_data()
{
    QTest::addColumn<QList<Chapter>>("chapters");
    QTest::addColumn<QList<BuildUnit>>("units");

    const QList<Chapter> threeOf400{ready(1, 400.05, Segment{0, 100}), ready(1, 400.05, Segment{100, 250}),
                                    ready(1, 400.05, Segment{250, 400})};
    QTest::newRow("no chapters") << QList<Chapter>() << QList<BuildUnit>();
    QTest::newRow("none ready") << QList<Chapter>{pending(1), failed(2)} << QList<BuildUnit>();
    QTest::newRow("whole files")
        << QList<Chapter>{ready(1, 30), ready(2, 40)}
        << QList<BuildUnit>{built({1, 30, -1, true, 0, 1, {30}}, 30), built({2, 40, -1, true, 1, 2, {40}}, 40)};
    QTest::newRow("same whole file twice stays two units")
        << QList<Chapter>{ready(1, 30), ready(1, 30)}
        << QList<BuildUnit>{built({1, 30, -1, true, 0, 1, {30}}, 30), built({1, 30, -1, true, 1, 2, {30}}, 30)};
    // The last segment stops 0.05 s short of the file, within the tolerance, so the unit is the
    // whole file with 400.05 s and not the 400 s its chapters add up to.
    QTest::newRow("contiguous cover the file")
        << threeOf400 << QList<BuildUnit>{built({1, 400.05, -1, true, 0, 3, {100, 150, 150}}, 400.05)};
    QTest::newRow("contiguous stop before the end")
        << QList<Chapter>{ready(1, 600, Segment{0, 100}), ready(1, 600, Segment{100, 250}),
                          ready(1, 600, Segment{250, 400})}
        << QList<BuildUnit>{built({1, 400, 0, false, 0, 3, {100, 150, 150}}, 600)};
    QTest::newRow("nearly whole file")
        << QList<Chapter>{ready(1, 100, Segment{0.0005, 99.91})}
        << QList<BuildUnit>{built({1, 100, -1, true, 0, 1, {99.91 - 0.0005}}, 100)};
    // A start of 0.001 s already counts as a cut, where 0.0005 s did not; the unit then lasts 100
    // - 0.001 = 99.999 s.
    QTest::newRow("starts at the tolerance")
        << QList<Chapter>{ready(1, 100, Segment{0.001, 100})}
        << QList<BuildUnit>{built({1, 99.999, 0.001, true, 0, 1, {99.999}}, 100)};
    // 1.1 - 1.0 is just above 0.1 in binary, as 4.001 - 4 is just above 0.001.
    QTest::newRow("ends at the tolerance")
        << QList<Chapter>{ready(1, 1.1, Segment{0, 1})}
        << QList<BuildUnit>{built({1, 1, 0, false, 0, 1, {1}}, 1.1)};
    QTest::newRow("tiny gap joins")
        << QList<Chapter>{ready(1, 100, Segment{0, 50}), ready(1, 100, Segment{50.0009, 100})}
        << QList<BuildUnit>{built({1, 100, -1, true, 0, 2, {50, 100 - 50.0009}}, 100)};
    QTest::newRow("gap splits")
        << QList<Chapter>{ready(1, 10, Segment{0, 4}), ready(1, 10, Segment{4.001, 10})}
        << QList<BuildUnit>{built({1, 4, 0, false, 0, 1, {4}}, 10),
                            built({1, 10 - 4.001, 4.001, true, 1, 2, {10 - 4.001}}, 10)};
    QTest::newRow("another file between splits")
        << QList<Chapter>{ready(1, 100, Segment{0, 50}), ready(2, 20), ready(1, 100, Segment{50, 100})}
        << QList<BuildUnit>{built({1, 50, 0, false, 0, 1, {50}}, 100), built({2, 20, -1, true, 1, 2, {20}}, 20),
                            built({1, 50, 50, true, 2, 3, {50}}, 100)};
    // The pending chapter has no unit, yet it keeps 50 and 50 from meeting although both
    // neighbours come from the same file.
    QTest::newRow("pending chapter between splits and keeps its position")
        << QList<Chapter>{ready(1, 100, Segment{0, 50}), pending(1), ready(1, 100, Segment{50, 100})}
        << QList<BuildUnit>{built({1, 50, 0, false, 0, 1, {50}}, 100), built({1, 50, 50, true, 2, 3, {50}}, 100)};
    // A whole-file chapter ends at 100, where the empty segment starts, so the segment joins with
    // a length of 0 and the unit stays whole.
    QTest::newRow("segment after a whole-file chapter joins it")
        << QList<Chapter>{ready(1, 100), ready(1, 100, Segment{100, 100})}
        << QList<BuildUnit>{built({1, 100, -1, true, 0, 2, {100, 0}}, 100)};
    QTest::newRow("whole-file chapter after a segment stays apart")
        << QList<Chapter>{ready(1, 100, Segment{0, 0}), ready(1, 100)}
        << QList<BuildUnit>{built({1, 0, 0, false, 0, 1, {0}}, 100), built({1, 100, -1, true, 1, 2, {100}}, 100)};
    QTest::newRow("same file in reverse order")
        << QList<Chapter>{ready(1, 100, Segment{50, 100}), ready(1, 100, Segment{0, 50})}
        << QList<BuildUnit>{built({1, 50, 50, true, 0, 1, {50}}, 100), built({1, 50, 0, false, 1, 2, {50}}, 100)};
}

void BuildUnitTest::grouping()
{
    QFETCH(QList<Chapter>, chapters);
    QFETCH(QList<BuildUnit>, units);
    const QList<BuildUnit> actual = BuildUnit::units(chapters);
    // Checked first, because the loop below indexes both lists by the same position.
    QCOMPARE(actual.size(), units.size());
    for (qsizetype i = 0; i < units.size(); ++i) {
        compareUnit(actual[i], units[i]);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("unit %1 differs").arg(i)));
    }
}

void BuildUnitTest::chapterDurations_data()
{
    QTest::addColumn<QList<double>>("lengths");
    QTest::addColumn<double>("exact");
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<double>("leading");
    const QList<double> tens{10, 10, 10};
    // The last chapter takes the surplus: 31 - 10 - 10 = 11.
    QTest::newRow("longer") << tens << 31.0 << QList<double>{10, 10, 11} << 0.0;
    QTest::newRow("exact") << tens << 30.0 << QList<double>{10, 10, 10} << 0.0;
    QTest::newRow("shortfall from the end") << tens << 15.0 << QList<double>{10, 5, 0} << 0.0;
    QTest::newRow("negative") << tens << -1.0 << QList<double>{0, 0, 0} << 0.0;
    QTest::newRow("one chapter") << QList<double>{10} << 12.5 << QList<double>{12.5} << 0.0;
    QTest::newRow("one chapter, negative") << QList<double>{10} << -3.0 << QList<double>{0} << 0.0;
    QTest::newRow("no chapters") << QList<double>() << 5.0 << QList<double>() << 0.0;
    QTest::newRow("priming held by the first chapter") << tens << 30.5 << QList<double>{10.5, 10, 10} << 0.5;
    // The first chapter needs 10 + 0.5 = 10.5, which leaves 15 - 10.5 = 4.5 for the second and
    // nothing for the third.
    QTest::newRow("priming, audio short") << tens << 15.0 << QList<double>{10.5, 4.5, 0} << 0.5;
    QTest::newRow("priming, one chapter") << QList<double>{10} << 10.5 << QList<double>{10.5} << 0.5;
    // A negative lead counts as 0; otherwise the first chapter would shrink to 9.5.
    QTest::newRow("negative priming") << tens << 30.0 << QList<double>{10, 10, 10} << -0.5;
}

void BuildUnitTest::chapterDurations()
{
    QFETCH(QList<double>, lengths);
    QFETCH(double, exact);
    QFETCH(QList<double>, durations);
    QFETCH(double, leading);
    BuildUnit unit;
    unit.chapterLengths = lengths;
    QCOMPARE(unit.chapterDurations(exact, leading), durations);
}

QTEST_GUILESS_MAIN(BuildUnitTest)
#include "BuildUnitTest.moc"

/*
 * Checks how a list of chapter durations becomes positions in the book. entries() takes known
 * durations and gives each chapter a start and an end, while startTimes() accepts missing
 * durations and gives a start only where it can be known. Both add up the durations before a
 * chapter, so a gap affects the chapters after it.
 */
#include "build/ChapterTimeline.h"

#include <QTest>

using Durations = QList<std::optional<double>>;

class ChapterTimelineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entries_data();
    void entries();
    void startTimes_data();
    void startTimes();
};

void ChapterTimelineTest::entries_data()
{
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<QList<double>>("bounds");
    QTest::newRow("empty") << QList<double>() << QList<double>();
    QTest::newRow("one") << QList<double>{4} << QList<double>{0, 4};
    QTest::newRow("two") << QList<double>{2, 3} << QList<double>{0, 2, 2, 5};
    // A chapter of zero length keeps its entry, from 1.5 to 1.5, and the next one starts at the
    // same point.
    QTest::newRow("with zero") << QList<double>{1.5, 0, 2} << QList<double>{0, 1.5, 1.5, 1.5, 1.5, 3.5};
}

void ChapterTimelineTest::entries()
{
    QFETCH(QList<double>, durations);
    QFETCH(QList<double>, bounds);
    QList<double> actual;
    // Each entry is flattened to start and end, so two chapters give four numbers.
    for (const ChapterTimeline::Entry &entry : ChapterTimeline::entries(durations))
        actual << entry.start << entry.end;
    QCOMPARE(actual, bounds);
}

void ChapterTimelineTest::startTimes_data()
{
    QTest::addColumn<Durations>("durations");
    QTest::addColumn<Durations>("starts");
    QTest::newRow("empty") << Durations() << Durations();
    QTest::newRow("one") << Durations{4.0} << Durations{0.0};
    QTest::newRow("one missing") << Durations{std::nullopt} << Durations{0.0};
    QTest::newRow("known") << Durations{1.0, 2.0, 3.0} << Durations{0.0, 1.0, 3.0};
    // The chapter without a duration still starts at 5, the sum before it. The one after it has no
    // known start, even though its own duration is known.
    QTest::newRow("missing in the middle") << Durations{5.0, std::nullopt, 3.0}
                                           << Durations{0.0, 5.0, std::nullopt};
    QTest::newRow("missing first") << Durations{std::nullopt, 2.0} << Durations{0.0, std::nullopt};
    QTest::newRow("missing stays missing") << Durations{std::nullopt, 2.0, 3.0}
                                           << Durations{0.0, std::nullopt, std::nullopt};
}

void ChapterTimelineTest::startTimes()
{
    QFETCH(Durations, durations);
    QFETCH(Durations, starts);
    QCOMPARE(ChapterTimeline::startTimes(durations), starts);
}

QTEST_GUILESS_MAIN(ChapterTimelineTest)
#include "ChapterTimelineTest.moc"

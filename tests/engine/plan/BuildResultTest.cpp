/*
 * Checks when a finished book counts as shorter than its sources: the loss must exceed both one
 * minute and a tenth of the source duration.
 */
#include "plan/BuildResult.h"

#include <QTest>

class BuildResultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shorterThanSources_data()
    {
        QTest::addColumn<double>("sourceDuration");
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("shorter");
        // 70 seconds are lost here and in the next row; a tenth is 360 seconds here but only 30
        // there.
        QTest::newRow("within a tenth") << 3600.0 << 3530.0 << false;
        QTest::newRow("more than a minute of a short book") << 300.0 << 230.0 << true;
        // Reaching a limit exactly is still accepted.
        QTest::newRow("exactly a minute") << 300.0 << 240.0 << false;
        QTest::newRow("exactly a tenth") << 1000.0 << 900.0 << false;
        QTest::newRow("longer") << 100.0 << 130.0 << false;
    }

    void shorterThanSources()
    {
        QFETCH(double, sourceDuration);
        QFETCH(double, duration);
        QFETCH(bool, shorter);
        BuildResult result;
        result.sourceDuration = sourceDuration;
        result.duration = duration;
        QCOMPARE(result.isShorterThanSources(), shorter);
    }
};

QTEST_GUILESS_MAIN(BuildResultTest)
#include "BuildResultTest.moc"

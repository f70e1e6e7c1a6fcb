/*
 * Checks how a window's first size and its smallest size are fitted to the room a screen leaves.
 * It is plain arithmetic on sizes: each row gives the available area and the two results expected
 * for the same three fixed sizes.
 */
#include "QmlWarnings.h"
#include "WindowPlacement.h"

#include <QTest>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The main window's 1100 × 720 with its minimum of 860 × 630 and its floor of 664 × 400, on
    // screens with panels and at scale factors that leave less room than that.
    void theWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("smallest");
        QTest::newRow("a large screen") << QSize(1920, 1050) << QSize(1100, 720) << QSize(860, 630);
        QTest::newRow("exactly the size") << QSize(1100, 720) << QSize(1100, 720) << QSize(860, 630);
        QTest::newRow("1280 × 800") << QSize(1280, 800) << QSize(1100, 720) << QSize(860, 630);
        // The width gives way from 1100 to 1065 and the height from 720 to 643, yet both stay
        // above 860 × 630, so the smallest size is unchanged.
        QTest::newRow("1600 × 1000 at 1.5, a top panel") << QSize(1065, 665 - 22) << QSize(1065, 643) << QSize(860, 630);
        QTest::newRow("1366 × 768, a bottom panel") << QSize(1366, 728) << QSize(1100, 720) << QSize(860, 630);
        // Width and height are fitted separately: only the height is cut to 600, in both results.
        QTest::newRow("short") << QSize(1280, 600) << QSize(1100, 600) << QSize(860, 600);
        QTest::newRow("1280 × 800 at 1.5") << QSize(852, 532) << QSize(852, 532) << QSize(852, 532);
        QTest::newRow("1024 × 768 at 1.5") << QSize(681, 511) << QSize(681, 511) << QSize(681, 511);
        // The floor wins over the screen: 600 × 360 is raised to 664 × 400, so the window may be
        // larger than the room available.
        QTest::newRow("below the floor") << QSize(600, 360) << QSize(664, 400) << QSize(664, 400);
    }

    void theWindowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, first);
        QFETCH(QSize, smallest);
        const QSize preferred(1100, 720);
        const QSize minimum(860, 630);
        const QSize floor(664, 400);
        QCOMPARE(WindowPlacement::firstSize(preferred, minimum, floor, available), first);
        QCOMPARE(WindowPlacement::smallestSize(minimum, floor, available), smallest);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"

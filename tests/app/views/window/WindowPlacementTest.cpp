#include "QmlWarnings.h"
#include "WindowPlacement.h"

#include <QTest>

class WindowPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The main window's 1100 × 720 with its minimum of 860 × 630, on screens with panels and at
    // scale factors that leave less room than that.
    void theFirstWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("a large screen") << QSize(1920, 1050) << QSize(1100, 720);
        QTest::newRow("exactly the size") << QSize(1100, 720) << QSize(1100, 720);
        QTest::newRow("1600 × 1000 at 1.5, a top panel") << QSize(1066, 666 - 22) << QSize(1066, 644);
        QTest::newRow("1366 × 768, a bottom panel") << QSize(1366, 728) << QSize(1100, 720);
        QTest::newRow("short") << QSize(1280, 700) << QSize(1100, 700);
        QTest::newRow("below the minimum") << QSize(800, 600) << QSize(860, 630);
    }

    void theFirstWindowFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(WindowPlacement::firstSize(QSize(1100, 720), QSize(860, 630), available), expected);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"

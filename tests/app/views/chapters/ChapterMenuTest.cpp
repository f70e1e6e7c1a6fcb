/*
 * Checks which chapters a context menu acts on, given the clicked row and the selection, and
 * whether it offers to rename. A clicked row inside the selection brings the whole selection, one
 * outside it stands alone, and blank space gives nothing. Rename is expected for exactly one
 * chapter.
 */
#include "ChapterMenu.h"
#include "QmlWarnings.h"

#include <QTest>

class ChapterMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void actsOnTheClickedRowsOrTheSelection_data()
    {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<bool>("rename");

        // Rows 0 to 3; -1 is blank space.
        QTest::newRow("one unselected row") << 1 << QList<int>{} << QList<int>{1} << true;
        QTest::newRow("the one selected row") << 1 << QList<int>{1} << QList<int>{1} << true;
        QTest::newRow("one of two selected rows") << 2 << QList<int>{0, 2} << QList<int>{0, 2} << false;
        // Row 3 is not among the selected 0 and 1, so the selection is left out.
        QTest::newRow("unselected row beside a selection") << 3 << QList<int>{0, 1} << QList<int>{3} << true;
        QTest::newRow("blank space") << -1 << QList<int>{0, 1} << QList<int>{} << false;
    }

    void actsOnTheClickedRowsOrTheSelection()
    {
        QFETCH(int, clicked);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, ids);
        QFETCH(bool, rename);

        const QList<QUuid> rows{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
        const auto idsOf = [&](const QList<int> &indexes) {
            QList<QUuid> result;
            for (int index : indexes)
                result << rows.at(index);
            return result;
        };

        // Blank space is passed as a null id, which matches none of the rows.
        const QList<QUuid> menuIds = ChapterMenu::ids(clicked < 0 ? QUuid() : rows.at(clicked), idsOf(selected));
        QCOMPARE(menuIds, idsOf(ids));
        QCOMPARE(ChapterMenu::showsRename(menuIds), rename);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(ChapterMenuTest)
#include "ChapterMenuTest.moc"

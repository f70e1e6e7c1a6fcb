/*
 * Checks the arithmetic of reordering rows, with four rows called A to D in most cases. A drag is
 * given as a set of rows and a destination, and order() returns the resulting sequence of old
 * rows. Moving a selection by one step is given as a list of swaps between neighbours, which
 * swapped() replays on letters so that the outcome can be compared. The yes-or-no answers for
 * moving up and down are checked beside the swaps they have to agree with.
 */
#include "state/ChapterMoves.h"

#include <QTest>

namespace {

// The rows of "ABCD…" in the given order.
QString letters(const QList<qsizetype> &order)
{
    QString text;
    // Position in the list is the new place and the value is the old row, so {1, 0, 2, 3} reads
    // "BACD".
    for (const qsizetype row : order)
        text.append(QChar(char16_t(u'A' + row)));
    return text;
}

// An x marks a selected row and other characters an unselected one: ".xx." selects rows 1 and 2.
QList<bool> flags(const QString &pattern)
{
    QList<bool> selected;
    for (const QChar c : pattern)
        selected.append(c == u'x');
    return selected;
}

// Carries out swaps on "ABCD…".
QString swapped(qsizetype count, const QList<qsizetype> &swaps, bool up)
{
    QString rows;
    for (qsizetype i = 0; i < count; ++i)
        rows.append(QChar(char16_t(u'A' + i)));
    // Each swap works on the result of the one before, so their order matters. Moving ".xx." up
    // with 1 then 2 gives BACD and then BCAD, but 2 then 1 would end in CABD.
    for (const qsizetype i : swaps) {
        // An up list must not name row 0, nor a down list the last row, since the neighbour would
        // lie outside the string.
        const qsizetype other = up ? i - 1 : i + 1;
        std::swap(rows[i], rows[other]);
    }
    return rows;
}

} // namespace

class ChapterMovesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QList<qsizetype>>("offsets");
        QTest::addColumn<qsizetype>("destination");
        QTest::addColumn<QString>("expected");
        // The destination is a gap counted before anything is taken out: gap 2 lies between B and
        // C, so A lands there.
        QTest::newRow("first down two") << QList<qsizetype>{0} << qsizetype(2) << "BACD";
        QTest::newRow("last to the top") << QList<qsizetype>{3} << qsizetype(0) << "DABC";
        QTest::newRow("two to the end") << QList<qsizetype>{0, 2} << qsizetype(4) << "BDAC";
        // Gaps 1 and 2 are the two edges of row 1, so dropping B on either changes nothing.
        QTest::newRow("onto itself") << QList<qsizetype>{1} << qsizetype(1) << "ABCD";
        QTest::newRow("in front of its follower") << QList<qsizetype>{1} << qsizetype(2) << "ABCD";
        QTest::newRow("block to the top") << QList<qsizetype>{1, 2} << qsizetype(0) << "BCAD";
        // Gap 2 falls between B and C, the rows that stay, and A and D close up there in their old
        // order.
        QTest::newRow("split block into the middle") << QList<qsizetype>{0, 3} << qsizetype(2) << "BADC";
        QTest::newRow("nothing") << QList<qsizetype>{} << qsizetype(1) << "ABCD";
        // Four rows have no row 7, so the offset is ignored; in the next case destination 9 counts
        // as the end.
        QTest::newRow("offset outside") << QList<qsizetype>{7} << qsizetype(0) << "ABCD";
        QTest::newRow("destination past the end") << QList<qsizetype>{0} << qsizetype(9) << "BCDA";
    }

    void order()
    {
        QFETCH(QList<qsizetype>, offsets);
        QFETCH(qsizetype, destination);
        QFETCH(QString, expected);
        const QSet<qsizetype> set(offsets.cbegin(), offsets.cend());
        QCOMPARE(letters(ChapterMoves::order(4, set, destination)), expected);
    }

    void selectionMoves_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::addColumn<bool>("canUp");
        QTest::addColumn<bool>("canDown");
        QTest::newRow("second and third") << ".xx." << "BCAD" << "ADBC" << true << true;
        // Going up, A is already at the top and stays while C passes B; going down, both selected
        // rows pass the one below.
        QTest::newRow("first and third") << "x.x." << "ACBD" << "BADC" << true << true;
        QTest::newRow("all") << "xxxx" << "ABCD" << "ABCD" << false << false;
        QTest::newRow("none") << "...." << "ABCD" << "ABCD" << false << false;
        // B must not climb over A just because A cannot move: a selected block resting on the edge
        // stays whole.
        QTest::newRow("top block") << "xx.." << "ABCD" << "CABD" << false << true;
        QTest::newRow("bottom") << "...x" << "ABDC" << "ABCD" << true << false;
        QTest::newRow("single row") << "x" << "A" << "A" << false << false;
        QTest::newRow("empty") << "" << "" << "" << false << false;
    }

    void selectionMoves()
    {
        QFETCH(QString, selection);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QFETCH(bool, canUp);
        QFETCH(bool, canDown);
        const QList<bool> selected = flags(selection);
        QCOMPARE(swapped(selected.size(), ChapterMoves::swapsUp(selected), true), up);
        QCOMPARE(swapped(selected.size(), ChapterMoves::swapsDown(selected), false), down);
        QCOMPARE(ChapterMoves::canMoveUp(selected), canUp);
        QCOMPARE(ChapterMoves::canMoveDown(selected), canDown);
    }
};

QTEST_GUILESS_MAIN(ChapterMovesTest)
#include "ChapterMovesTest.moc"

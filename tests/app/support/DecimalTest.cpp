/*
 * Checks a decimal number held as a 64-bit significand and a count of decimal places. Text goes
 * through Decimal::fromString, which gives an empty optional for input it refuses, and comes back
 * through toString. The tests cover the accepted notation, the refused notation and ordering by
 * exact value. Scale matters to the written form but not to comparison: 1.50 keeps its zero, yet
 * 1.5 equals 1.500.
 */
#include "support/Decimal.h"

#include <QTest>
#include <algorithm>
#include <limits>

class DecimalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsPlainNotation_data();
    void readsPlainNotation();
    void refusesOtherText_data();
    void refusesOtherText();
    void ordersByExactValue_data();
    void ordersByExactValue();
    void sortsWhatBinaryFractionsCannotTellApart();
};

// The value is the significand divided by ten to the power of the scale: "1.99" is 199 with scale
// 2. The written column differs from the text where the input is accepted but normalized, as with
// ".5", "5." and "+3.25".
void DecimalTest::readsPlainNotation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("significand");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("written");

    QTest::newRow("price") << "1.99" << qint64(199) << 2 << "1.99";
    QTest::newRow("trailing zero kept") << "1.50" << qint64(150) << 2 << "1.50";
    QTest::newRow("whole") << "12" << qint64(12) << 0 << "12";
    QTest::newRow("point first") << ".5" << qint64(5) << 1 << "0.5";
    QTest::newRow("point last") << "5." << qint64(5) << 0 << "5";
    QTest::newRow("below one") << "0.05" << qint64(5) << 2 << "0.05";
    QTest::newRow("negative") << "-0.99" << qint64(-99) << 2 << "-0.99";
    QTest::newRow("plus sign") << "+3.25" << qint64(325) << 2 << "3.25";
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max() << 0
                             << "9223372036854775807";
    // The magnitude of the minimum is one more than the maximum, so a parser that builds a
    // positive number first and then negates it would overflow on this row.
    QTest::newRow("smallest") << "-922337203.6854775808" << std::numeric_limits<qint64>::min() << 10
                              << "-922337203.6854775808";
    QTest::newRow("eighteen places") << "0.000000000000000001" << qint64(1) << 18 << "0.000000000000000001";
}

void DecimalTest::readsPlainNotation()
{
    QFETCH(QString, text);
    QFETCH(qint64, significand);
    QFETCH(int, scale);
    QFETCH(QString, written);

    const std::optional<Decimal> value = Decimal::fromString(text);
    // A failed QVERIFY leaves the slot, so the dereferences below are reached only with a parsed
    // value.
    QVERIFY(value);
    QCOMPARE(value->significand(), significand);
    QCOMPARE(value->scale(), scale);
    QCOMPARE(value->toString(), written);
    // Equality ignores scale, so this round trip proves the value alone; the scale and text
    // comparisons above catch a lost trailing zero.
    QCOMPARE(Decimal::fromString(written), value);
}

void DecimalTest::refusesOtherText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("sign only") << "-";
    QTest::newRow("point only") << ".";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("comma") << "1,99";
    QTest::newRow("currency") << "$1.99";
    QTest::newRow("white space") << " 1.99";
    QTest::newRow("other digits") << "١٫٥";
    // This row and the next are one step past the accepted extremes, and must be refused rather
    // than wrapped or rounded.
    QTest::newRow("beyond 64 bits") << "9223372036854775808";
    QTest::newRow("below 64 bits") << "-9223372036854775809";
    // The significand would be just 1, so it is the number of places that is refused: 18 is
    // accepted, 19 is not.
    QTest::newRow("nineteen places") << "0.0000000000000000001";
}

void DecimalTest::refusesOtherText()
{
    QFETCH(QString, text);
    QCOMPARE(Decimal::fromString(text), std::nullopt);
}

void DecimalTest::ordersByExactValue_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("order");

    QTest::newRow("cheaper") << "0.99" << "1.99" << -1;
    QTest::newRow("dearer") << "10" << "9.99" << 1;
    QTest::newRow("same value, other scale") << "1.5" << "1.500" << 0;
    QTest::newRow("negative below zero") << "-0.01" << "0" << -1;
    QTest::newRow("negative zero") << "-0" << "0.00" << 0;
    QTest::newRow("extremes") << "-9223372036854775808" << "9223372036854775807" << -1;
    // Bringing both sides to one decimal place would multiply the left significand by ten, which
    // no longer fits 64 bits. The comparison has to give the right order all the same.
    QTest::newRow("largest against fraction") << "9223372036854775807" << "922337203685477580.7" << 1;
    QTest::newRow("last place") << "1.000000000000000001" << "1.000000000000000002" << -1;
}

void DecimalTest::ordersByExactValue()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, order);

    const std::optional<Decimal> parsedLeft = Decimal::fromString(left);
    const std::optional<Decimal> parsedRight = Decimal::fromString(right);
    QVERIFY(parsedLeft && parsedRight);
    const Decimal a = *parsedLeft;
    const Decimal b = *parsedRight;
    // The table holds the order as -1, 0 or 1, which has to be mapped to the type that <=>
    // returns.
    const std::strong_ordering expected = order < 0 ? std::strong_ordering::less
                                          : order > 0 ? std::strong_ordering::greater
                                                      : std::strong_ordering::equal;
    QVERIFY((a <=> b) == expected);
    // Comparing 0 with an ordering reverses it, so less becomes greater and equal stays equal.
    // This checks that swapping the operands gives the mirrored answer.
    QVERIFY((b <=> a) == (0 <=> (a <=> b)));
    QCOMPARE(a == b, order == 0);
}

void DecimalTest::sortsWhatBinaryFractionsCannotTellApart()
{
    // As doubles these three are one and the same number.
    QList<Decimal> prices{*Decimal::fromString(u"0.30000000000000001"), *Decimal::fromString(u"0.3"),
                          *Decimal::fromString(u"0.300000000000000001")};
    // These two checks establish the premise: if the doubles differed, the sort below would prove
    // nothing about exactness.
    QCOMPARE(prices[0].toString().toDouble(), prices[1].toString().toDouble());
    QCOMPARE(prices[2].toString().toDouble(), prices[1].toString().toDouble());
    std::sort(prices.begin(), prices.end());
    QStringList written;
    for (const Decimal &price : prices)
        written.append(price.toString());
    // The additions to 0.3 are 1e-18 and 1e-17, so the text with more digits is the smaller of the
    // two.
    QCOMPARE(written, QStringList({"0.3", "0.300000000000000001", "0.30000000000000001"}));
}

QTEST_APPLESS_MAIN(DecimalTest)
#include "DecimalTest.moc"

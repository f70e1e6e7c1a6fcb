/*
 * Checks how text typed as a series number becomes a stored number and is shown again. Each row
 * gives the typed text, the optional number expected from it and the text expected back, and the
 * test function passes the first result on to the second conversion.
 */
#include "SeriesNumberText.h"
#include "QmlWarnings.h"

#include <QTest>

// Lets the optional number be a column of the test table.
Q_DECLARE_METATYPE(std::optional<qint64>)

class SeriesNumberTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedTextStoresDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<QString>("shown");

        QTest::newRow("letters between digits") << "12a3" << std::optional<qint64>(123) << "123";
        // Digits past the fourth are dropped, so 12345 is cut to 1234 rather than rejected.
        QTest::newRow("first four digits") << "12345" << std::optional<qint64>(1234) << "1234";
        QTest::newRow("a sign is dropped") << "-7" << std::optional<qint64>(7) << "7";
        QTest::newRow("leading zeros vanish") << "0042" << std::optional<qint64>(42) << "42";
        // No digits at all gives an empty optional, shown as empty text. That is kept apart from a
        // typed 0, which is stored and shown as a number.
        QTest::newRow("cleared") << "" << std::optional<qint64>() << "";
        QTest::newRow("letters only") << "abc" << std::optional<qint64>() << "";
        QTest::newRow("zero") << "0" << std::optional<qint64>(0) << "0";
        QTest::newRow("line breaks and spaces") << " 1\r\n2 " << std::optional<qint64>(12) << "12";
        // Only ASCII digits count: the two Arabic-Indic digits are dropped and the 5 remains.
        QTest::newRow("other scripts' digits") << QString::fromUtf8("٣٤5") << std::optional<qint64>(5) << "5";
        QTest::newRow("fullwidth digits") << QString::fromUtf8("１2") << std::optional<qint64>(2) << "2";
        // A digit carrying a combining mark is one character that is not ASCII.
        QTest::newRow("digit with a combining mark") << QString::fromUtf8("1\u03012") << std::optional<qint64>(2) << "2";
    }

    void typedTextStoresDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<qint64>, stored);
        QFETCH(QString, shown);

        // The shown text is made from the converted number, not from the typed text, which is why
        // "0042" comes back as "42".
        const std::optional<qint64> number = SeriesNumberText::number(typed);
        QCOMPARE(number, stored);
        QCOMPARE(SeriesNumberText::text(number), shown);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(SeriesNumberTextTest)
#include "SeriesNumberTextTest.moc"

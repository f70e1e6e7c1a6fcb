/*
 * Checks the one-line summary of a chapter list, whose applicable parts are joined by " · ", and
 * the hour and minute texts used for durations. Each data row fills a ChapterListSummary and
 * compares its text. The expected strings depend on the default locale and the installed
 * translations, so both are set before the first test, and the test that switches to German
 * switches back.
 */
#include "text/AppTranslations.h"
#include "QmlWarnings.h"
#include "ChapterListSummary.h"
#include "LocaleFormat.h"

#include <QCoreApplication>
#include <QTest>

// Lets the test table store and fetch these optional types as column values.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class ChapterListSummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A failure here makes Qt Test skip the remaining tests, which would otherwise fail one by
        // one on their wording.
        QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
    }

    void joinsThePartsThatApply_data()
    {
        QTest::addColumn<std::optional<QString>>("importNote");
        QTest::addColumn<int>("chapters");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("analyzing");
        QTest::addColumn<int>("failed");
        QTest::addColumn<std::optional<qint64>>("size");
        QTest::addColumn<QString>("text");

        // A cell's type must match its column exactly, so absent values are typed empty optionals,
        // and durations are written 0.0, not 0.
        const std::optional<QString> noNote;
        const std::optional<qint64> noSize;
        QTest::newRow("empty book") << noNote << 0 << 0.0 << 0 << 0 << noSize << "";
        QTest::newRow("note only") << std::optional<QString>("No audio files found") << 0 << 0.0 << 0 << 0
                                   << noSize << "No audio files found";
        QTest::newRow("one chapter") << noNote << 1 << 125.0 << 0 << 0 << std::optional<qint64>(2'000'000)
                                     << QString::fromUtf8("1 chapter · 2 min · about 2.0 MB");
        // 3600 + 300 seconds gives "1 hr, 5 min".
        QTest::newRow("hours and minutes") << noNote << 2 << 3600.0 + 5 * 60 << 0 << 0
                                           << std::optional<qint64>(57'600'000)
                                           << QString::fromUtf8("2 chapters · 1 hr, 5 min · about 57.6 MB");
        QTest::newRow("whole hours leave the minutes out") << noNote << 3 << 7200.0 << 0 << 0 << noSize
                                                           << QString::fromUtf8("3 chapters · 2 hr");
        // With chapters present a zero duration still reads "0 min"; only the empty book leaves it
        // out.
        QTest::newRow("all pending") << noNote << 3 << 0.0 << 3 << 0 << noSize
                                     << QString::fromUtf8("3 chapters · 0 min · analyzing 3…");
        // 90 seconds is 1.5 minutes and rounds up to 2. The import note comes first, and the
        // absent size leaves no stray separator.
        QTest::newRow("every part") << std::optional<QString>("Skipped 1 non-audio file") << 4 << 90.0 << 1 << 1
                                    << noSize
                                    << QString::fromUtf8("Skipped 1 non-audio file · 4 chapters · 2 min · analyzing 1… · 1 can’t be read");
        // 1,250,000,000 bytes is 1.25 GB in steps of 1000; steps of 1024 would give about 1.16.
        QTest::newRow("sizes in decimal units") << noNote << 1 << 60.0 << 0 << 0 << std::optional<qint64>(1'250'000'000)
                                                << QString::fromUtf8("1 chapter · 1 min · about 1.25 GB");
        QTest::newRow("a small estimate") << noNote << 1 << 1.0 << 0 << 0 << std::optional<qint64>(16'000)
                                          << QString::fromUtf8("1 chapter · 0 min · about 16 kB");
    }

    void joinsThePartsThatApply()
    {
        QFETCH(std::optional<QString>, importNote);
        QFETCH(int, chapters);
        QFETCH(double, duration);
        QFETCH(int, analyzing);
        QFETCH(int, failed);
        QFETCH(std::optional<qint64>, size);
        QFETCH(QString, text);

        // Filled by position, so the values must follow the order of the struct's members.
        const ChapterListSummary summary{importNote, chapters, duration, analyzing, failed, size};
        QCOMPARE(summary.text(), text);
    }

    void durationsFollowTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString german = LocaleFormat::hoursAndMinutes(3600 + 5 * 60);
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // German set for the tests after it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(german.contains(QStringLiteral("Std")) && german.contains(QStringLiteral("Min")), qPrintable(german));
    }

    // The first three rows are values that cannot be turned into whole minutes sensibly. The last
    // is an ordinary one that rounds down: 29 seconds is 0.48 minutes.
    void unusableDurationsReadAsZero_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("negative") << -5.0;
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("under half a minute") << 29.0;
    }

    void unusableDurationsReadAsZero()
    {
        QFETCH(double, seconds);
        QCOMPARE(LocaleFormat::hoursAndMinutes(seconds), QStringLiteral("0 min"));
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(ChapterListSummaryTest)
#include "ChapterListSummaryTest.moc"

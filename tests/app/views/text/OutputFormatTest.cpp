/*
 * Checks the text that describes the output format against fixed encoding settings and build
 * plans. Each table test builds settings through OutputFormat::currentSettings and compares the
 * resulting line or description as a whole string, so wording, separators and number formatting
 * all count. Other tests read the settings' fields directly or repeat the description under a
 * German locale. The expected strings rest on the default locale and the translations that
 * initTestCase sets up before the first test runs.
 */
#include "text/AppTranslations.h"
#include "QmlWarnings.h"
#include "LocaleFormat.h"
#include "OutputFormat.h"
#include "plan/AACBitrate.h"

#include <QTest>

// QTest keeps table values by their meta-type, so the optional plan is declared as one to serve as
// a column and be fetched again.
Q_DECLARE_METATYPE(std::optional<BuildPlanner::Plan>)

class OutputFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, ahead of all the tests. The US English locale gives the decimal point in "44.1
    // kHz", whatever the machine's own locale is.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
    }

    void audioLineNamesWhatTheBuildDoes_data()
    {
        QTest::addColumn<std::optional<BuildPlanner::Plan>>("plan");
        QTest::addColumn<QString>("line");

        // Must agree with the 44100 Hz, 2 channels and 128000 bit/s that the test function passes
        // to currentSettings.
        const QString description = QString::fromUtf8("AAC · 128 kbps · 44.1 kHz · Stereo");
        BuildPlanner::Plan passthrough;
        passthrough.mode = ProcessingMode::passthrough;
        BuildPlanner::Plan hybrid;
        hybrid.mode = ProcessingMode::hybrid;
        hybrid.target = BuildPlanner::Target{44100, 2};
        // One flag per file, true where the file is copied. The single false among four gives
        // "Re-encoding 1 of 4 files".
        hybrid.copy = {true, false, true, true};
        BuildPlanner::Plan transcode;
        // Only the reason is set here; the mode keeps its default, and the line is expected to be
        // the full format description.
        transcode.reason = BuildPlanner::Reason{BuildPlanner::Reason::NotAAC{"a.mp3", "mp3"}};

        // An empty optional must read the same as a plan that re-encodes, so the line already
        // names the format before a plan exists.
        QTest::newRow("no plan yet") << std::optional<BuildPlanner::Plan>() << QString::fromUtf8("Audio · ") + description;
        QTest::newRow("re-encoding") << std::optional(transcode) << QString::fromUtf8("Audio · ") + description;
        QTest::newRow("copying") << std::optional(passthrough) << QString::fromUtf8("Audio · Passthrough, no re-encoding");
        QTest::newRow("hybrid") << std::optional(hybrid) << QString::fromUtf8("Audio · Re-encoding 1 of 4 files");
    }

    void audioLineNamesWhatTheBuildDoes()
    {
        QFETCH(std::optional<BuildPlanner::Plan>, plan);
        QFETCH(QString, line);
        const EncodingSettings settings =
            OutputFormat::currentSettings(44100, 2, 128000, EncodingSettings::Policy::automatic);
        QCOMPARE(OutputFormat::audioLine(plan, settings), line);
    }

    void describesTheStoredPreferences_data()
    {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<QString>("description");

        QTest::newRow("defaults") << 44100 << 2 << 128000 << QString::fromUtf8("AAC · 128 kbps · 44.1 kHz · Stereo");
        QTest::newRow("mono") << 44100 << 1 << 64000 << QString::fromUtf8("AAC · 64 kbps · 44.1 kHz · Mono");
        // Channel counts other than 1 and 2 are described as stereo: both the 6 here and the 0 in
        // the next row.
        QTest::newRow("unexpected channel value") << 44100 << 6 << 128000 << QString::fromUtf8("AAC · 128 kbps · 44.1 kHz · Stereo");
        QTest::newRow("no channels") << 44100 << 0 << 128000 << QString::fromUtf8("AAC · 128 kbps · 44.1 kHz · Stereo");
        // A whole number of kilohertz carries no decimals: 48000 gives "48", not "48.0".
        QTest::newRow("whole kilohertz") << 48000 << 2 << 128000 << QString::fromUtf8("AAC · 128 kbps · 48 kHz · Stereo");
        // 22050 Hz is 22.05 kHz, which rounds up to 22.1 at one decimal.
        QTest::newRow("rounded to one decimal") << 22050 << 2 << 128000 << QString::fromUtf8("AAC · 128 kbps · 22.1 kHz · Stereo");
        QTest::newRow("above the restricted rates") << 96000 << 2 << 320000 << QString::fromUtf8("AAC · 320 kbps · 96 kHz · Stereo");
    }

    void describesTheStoredPreferences()
    {
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(int, bitrate);
        QFETCH(QString, description);

        const EncodingSettings settings =
            OutputFormat::currentSettings(sampleRate, channels, bitrate, EncodingSettings::Policy::automatic);
        QCOMPARE(OutputFormat::formatDescription(settings), description);
    }

    // The encoder cannot carry 320 kbps of mono at 22.05 kHz; the card names the rate it will use.
    void namesTheEffectiveBitRate()
    {
        const EncodingSettings settings =
            OutputFormat::currentSettings(22050, 1, 320000, EncodingSettings::Policy::automatic);
        // The expected rate is taken from AACBitrate rather than written out, so this test holds
        // the description to that calculation without fixing the limit itself.
        const int effective = AACBitrate::effective(settings);
        // Without this check the test could pass on a description that merely repeats the
        // requested 320 kbps.
        QVERIFY(effective < 320000);
        QVERIFY(OutputFormat::formatDescription(settings).startsWith(
            QStringLiteral("AAC · %1 kbps · ").arg(effective / 1000)));
    }

    // Codec and chapters are not arguments of currentSettings, so they have to come out as AAC
    // with chapters on. The four arguments differ from the 44100, 2, 128000 and automatic used
    // elsewhere, which shows that each one is carried through.
    void theSettingsAlwaysMakeChapteredAac()
    {
        const EncodingSettings settings =
            OutputFormat::currentSettings(32000, 1, 96000, EncodingSettings::Policy::alwaysReencode);
        QCOMPARE(settings.sampleRate, 32000);
        QCOMPARE(settings.channels, EncodingSettings::Channels::mono);
        QCOMPARE(settings.bitrate, 96000);
        QCOMPARE(settings.policy, EncodingSettings::Policy::alwaysReencode);
        QCOMPARE(settings.codec, EncodingSettings::Codec::aac);
        QVERIFY(settings.enableChapters);
    }

    void followsTheLocale()
    {
        // Only the number format changes with this: the decimal point becomes a comma, while the
        // words stay those of the English translation installed at the start.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const EncodingSettings settings =
            OutputFormat::currentSettings(44100, 2, 128000, EncodingSettings::Policy::automatic);
        QCOMPARE(OutputFormat::formatDescription(settings), QString::fromUtf8("AAC · 128 kbps · 44,1 kHz · Stereo"));
        // The default locale is shared by the whole process, so it goes back to the one
        // initTestCase chose.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(OutputFormatTest)
#include "OutputFormatTest.moc"

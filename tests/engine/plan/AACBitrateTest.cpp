/*
 * Checks which AAC bitrates are offered for a sample rate and channel count, and which one is used
 * for a requested bitrate. The rows show a ceiling of 6 bits per sample and channel on a fixed
 * list of rates. A request is brought to an offered rate, except above 48000 Hz or where no rate
 * is offered, when it stays as it is.
 */
#include "plan/AACBitrate.h"

#include <QTest>
#include <limits>

class AACBitrateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot once for each row of the slot with the same name plus _data, so the two
    // names must be kept in step.
    void applicable_data();
    void applicable();
    void effective_data();
    void effective();
};

using Channels = EncodingSettings::Channels;

void AACBitrateTest::applicable_data()
{
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<int>>("rates");

    const QList<int> all{64000, 96000, 128000, 160000, 192000, 256000, 320000};
    QTest::newRow("44100 stereo: all") << 44100 << 2 << all;
    // The ceiling is 22050 * 1 * 6 = 132300, so 128000 is the last rate that fits.
    QTest::newRow("22050 mono: up to 132300") << 22050 << 1 << QList<int>{64000, 96000, 128000};
    QTest::newRow("22050 stereo: up to 264600")
        << 22050 << 2 << QList<int>{64000, 96000, 128000, 160000, 192000, 256000};
    // 32000 * 6 is exactly 192000, and the comparison includes it.
    QTest::newRow("32000 mono: the limit itself applies")
        << 32000 << 1 << QList<int>{64000, 96000, 128000, 160000, 192000};
    // 10667 * 6 = 64002 just reaches the smallest rate; 10666 * 6 = 63996 in the next row misses
    // it.
    QTest::newRow("10667 mono: just one") << 10667 << 1 << QList<int>{64000};
    QTest::newRow("10666 mono: none") << 10666 << 1 << QList<int>();
    // The ceiling, twelve times the largest int, does not fit in 32 bits; a product that wrapped
    // could drop rates from the list.
    QTest::newRow("largest rate does not overflow") << std::numeric_limits<int>::max() << 2 << all;
    // A rate or channel count of 0 or less gives an empty list, not an error.
    QTest::newRow("rate 0") << 0 << 2 << QList<int>();
    QTest::newRow("negative rate") << -44100 << 2 << QList<int>();
    QTest::newRow("no channels") << 44100 << 0 << QList<int>();
    QTest::newRow("negative channels") << 44100 << -1 << QList<int>();
}

void AACBitrateTest::applicable()
{
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(QList<int>, rates);
    QCOMPARE(AACBitrate::applicable(sampleRate, channels), rates);
}

void AACBitrateTest::effective_data()
{
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<Channels>("channels");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");

    // 44100 stereo offers every rate.
    QTest::newRow("offered rate kept") << 44100 << Channels::stereo << 128000 << 128000;
    // Rounding goes down to the next offered rate and not to the nearest: 159999 in the next row
    // becomes 128000, though 160000 is one away.
    QTest::newRow("between rates rounds down") << 44100 << Channels::stereo << 100000 << 96000;
    QTest::newRow("just below a rate rounds down") << 44100 << Channels::stereo << 159999 << 128000;
    QTest::newRow("above all gives the largest") << 44100 << Channels::stereo << 500000 << 320000;
    // Below the smallest rate there is nothing to round down to, so the request is raised.
    QTest::newRow("below all gives the smallest") << 44100 << Channels::stereo << 32000 << 64000;
    QTest::newRow("the smallest itself") << 44100 << Channels::stereo << 64000 << 64000;
    QTest::newRow("zero request gives the smallest") << 44100 << Channels::stereo << 0 << 64000;
    // 22050 mono offers 64000, 96000, 128000.
    QTest::newRow("22050 mono: 320000 capped") << 22050 << Channels::mono << 320000 << 128000;
    QTest::newRow("22050 mono: 160000 capped") << 22050 << Channels::mono << 160000 << 128000;
    QTest::newRow("22050 mono: 100000 rounds down") << 22050 << Channels::mono << 100000 << 96000;
    QTest::newRow("22050 mono: 32000 raised") << 22050 << Channels::mono << 32000 << 64000;
    QTest::newRow("22050 stereo: 320000 capped") << 22050 << Channels::stereo << 320000 << 256000;
    // The ceiling is 24000 * 6 = 144000, which lies between 128000 and 160000.
    QTest::newRow("24000 mono: 192000 capped") << 24000 << Channels::mono << 192000 << 128000;
    QTest::newRow("32000 mono: at the limit") << 32000 << Channels::mono << 192000 << 192000;
    QTest::newRow("32000 mono: above the limit") << 32000 << Channels::mono << 256000 << 192000;
    // 48000 * 6 = 288000 still rules out 320000, so 48000 itself belongs to the restricted rates.
    QTest::newRow("48000 mono: still restricted") << 48000 << Channels::mono << 320000 << 256000;
    QTest::newRow("48000 stereo: in between") << 48000 << Channels::stereo << 300000 << 256000;
    QTest::newRow("88200: unchanged") << 88200 << Channels::mono << 100000 << 100000;
    QTest::newRow("88200: above all unchanged") << 88200 << Channels::mono << 500000 << 500000;
    QTest::newRow("96000: unchanged") << 96000 << Channels::stereo << 12345 << 12345;
    // One hertz above 48000 is enough to leave the request alone, although 100000 is no offered
    // rate.
    QTest::newRow("48001: unchanged") << 48001 << Channels::stereo << 100000 << 100000;
    // The ceiling of 48000 lies below the smallest rate, so the list is empty and the request
    // passes through.
    QTest::newRow("8000 mono: nothing applies") << 8000 << Channels::mono << 96000 << 96000;
    QTest::newRow("rate 0: nothing applies") << 0 << Channels::stereo << 96000 << 96000;
}

void AACBitrateTest::effective()
{
    QFETCH(int, sampleRate);
    QFETCH(Channels, channels);
    QFETCH(int, requested);
    QFETCH(int, expected);
    // Only the three fields set below vary; the rest keep their defaults.
    EncodingSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    settings.bitrate = requested;
    QCOMPARE(AACBitrate::effective(settings), expected);
}

QTEST_GUILESS_MAIN(AACBitrateTest)
#include "AACBitrateTest.moc"

/*
 * Pins the exact argument lists and the concat list that BuildArguments produces for encoding,
 * cutting, joining and packaging audio with ffmpeg. Nothing is run and no file is opened: the
 * paths under /w only end up as text. Whole lists are compared because ffmpeg reads options by
 * position, so an option placed before an -i applies to that input and a moved one changes
 * meaning. Most tests take their cases from a matching _data function.
 */
#include "TestSupport.h"

#include "build/BuildArguments.h"

#include "plan/AACBitrate.h"

#include <QTest>


// Makes the optional known to Qt's meta-type system, which the test tables need to store it in a
// column and fetch it again.
Q_DECLARE_METATYPE(std::optional<AudioFileInfo::EditedAudio>)

namespace {

// Builds a unit from the values the cut depends on. An empty start means the file is used from its
// beginning, and the length reaches the unit only through its info.
BuildUnit unit(std::optional<double> start, double length, bool readsToEnd)
{
    BuildUnit unit;
    unit.info = TestSupport::timedInfo(length, std::nullopt);
    unit.start = start;
    unit.readsToEnd = readsToEnd;
    return unit;
}

// A ready-made input that package() puts first, which makes the audio input 0 in the expected
// lists. The "file:" prefix keeps ffmpeg from reading part of a path as a protocol.
const QStringList audio = {QStringLiteral("-i"), QStringLiteral("file:/w/audio.m4a")};
const QUrl metadata = QUrl::fromLocalFile(QStringLiteral("/w/metadata.txt"));
const QUrl book = QUrl::fromLocalFile(QStringLiteral("/w/book.m4b"));

} // namespace

class BuildArgumentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoderArguments_data()
    {
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<QString>("bitrate");
        QTest::newRow("44100 stereo") << TestSupport::encoding(44100, EncodingSettings::Channels::stereo, 128000) << "128000";
        // 6 bits per sample per channel: 22050 Hz mono takes at most 132300 bit/s.
        QTest::newRow("22050 mono, above the limit") << TestSupport::encoding(22050, EncodingSettings::Channels::mono, 320000) << "128000";
        // 150000 is not an offered rate at 48000 Hz, so it goes down to 128000. The next row makes
        // the same request at 88200 Hz, where it is kept as it is.
        QTest::newRow("48000 between offered rates") << TestSupport::encoding(48000, EncodingSettings::Channels::stereo, 150000) << "128000";
        QTest::newRow("88200 as requested") << TestSupport::encoding(88200, EncodingSettings::Channels::stereo, 150000) << "150000";
    }

    void encoderArguments()
    {
        QFETCH(EncodingSettings, settings);
        QFETCH(QString, bitrate);
        QCOMPARE(BuildArguments::encoder(settings), (QStringList{"-c:a", "aac", "-b:a", bitrate}));
        // The rate that AACBitrate reports must match the one handed to ffmpeg, so the two are
        // checked against the same value.
        QCOMPARE(QString::number(AACBitrate::effective(settings)), bitrate);
    }

    // No rate is encoded by a system encoder: ffmpeg's own takes every one, the low rates included.
    void usesAudioToolbox_data()
    {
        QTest::addColumn<int>("sampleRate");
        // 48001 sits just above 48000, to catch a choice that changes at that limit.
        for (const int rate : {8000, 22050, 44100, 48000, 48001, 88200, 96000})
            QTest::newRow(qPrintable(QString::number(rate))) << rate;
    }

    void usesAudioToolbox()
    {
        QFETCH(int, sampleRate);
        QVERIFY(!BuildArguments::usesAudioToolbox(sampleRate));
        // Element 1 is the codec name that follows "-c:a".
        QCOMPARE(BuildArguments::encoder(TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000)).at(1),
                 QStringLiteral("aac"));
    }

    void packageArgumentsWithoutCover()
    {
        // The metadata file is input 1, hence "-map_metadata 1". With the chapter flag false,
        // "-map_chapters -1" keeps chapters from being copied from any input. The brand is a
        // four-character code, so "M4B " needs its trailing space.
        QCOMPARE(BuildArguments::package(audio, metadata, std::nullopt, QStringLiteral("deu"), false, {}, book),
                 (QStringList{"-i", "file:/w/audio.m4a", "-f", "ffmetadata", "-i", "file:/w/metadata.txt", "-map", "0:a:0",
                              "-map_metadata", "1", "-map_chapters", "-1", "-metadata:s:a:0", "language=deu", "-c", "copy",
                              "-f", "ipod", "-brand", "M4B ", "file:/w/book.m4b"}));
    }

    void packageArgumentsWithCoverAndTags()
    {
        // The "%d" in the folder name would be read as a number pattern by ffmpeg's image reader,
        // and "-pattern_type none" makes it take the name literally. The cover comes third, so its
        // stream is mapped as "2:v". Audio from a pipe has no file name to go by, so its format is
        // stated.
        const QUrl cover = QUrl::fromLocalFile(QStringLiteral("/w%d/cover.jpg"));
        QCOMPARE(BuildArguments::package(BuildArguments::adtsInput(), metadata, cover, QStringLiteral("eng"), true,
                                          {"-metadata", "title=A\\"}, book),
                 (QStringList{"-f", "aac", "-thread_queue_size", "8192", "-i", "pipe:0", "-f", "ffmetadata", "-i", "file:/w/metadata.txt", "-f", "image2",
                              "-pattern_type", "none", "-c:v", "mjpeg", "-i", "file:/w%d/cover.jpg", "-map", "0:a:0", "-map",
                              "2:v", "-disposition:v", "attached_pic", "-map_metadata", "1", "-map_chapters", "1",
                              "-metadata", "title=A\\", "-metadata:s:a:0", "language=eng", "-c", "copy", "-f", "ipod",
                              "-brand", "M4B ", "file:/w/book.m4b"}));
    }

    // The list names no file: each source is the run's own descriptor, read by the MPEG-4 reader
    // alone, so no name of the user's can break the list or make it read another file.
    void concatList()
    {
        // Descriptors 0 to 2 are the standard streams, so the first source is 3 and the next 4.
        // Durations are in microseconds: 1500000 is 1.5 seconds.
        QCOMPARE(BuildArguments::concatList({1500000, 23220}),
                 QByteArray("ffconcat version 1.0\n"
                            "file 'file:/proc/self/fd/3'\noption format_whitelist mov\nduration 1500000us\n"
                            "file 'file:/proc/self/fd/4'\noption format_whitelist mov\nduration 23220us\n"));
        // "-safe 0" is needed because the list uses names with a protocol and an absolute path,
        // which the concat reader otherwise rejects. The whitelist here covers the list itself,
        // and each entry carries its own for the source.
        QCOMPARE(BuildArguments::concatInput(QUrl::fromLocalFile(QStringLiteral("/w/sources.ffconcat"))),
                 (QStringList{"-f", "concat", "-safe", "0", "-protocol_whitelist", "file", "-format_whitelist", "concat",
                              "-thread_queue_size", "8192", "-i", "file:/w/sources.ffconcat"}));
    }

    void cutArguments_data()
    {
        QTest::addColumn<BuildUnit>("unit");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("whole file") << unit(std::nullopt, 100, true) << QStringList();
        QTest::newRow("inside the file") << unit(12.5, 30, false) << QStringList{"-ss", "12.5", "-t", "30.0"};
        // A unit that reads to the end gets no "-t", so the cut does not depend on how exact the
        // measured length is.
        QTest::newRow("to the end") << unit(12.5, 30, true) << QStringList{"-ss", "12.5"};
        QTest::newRow("a tiny start") << unit(5e-05, 2.25, false) << QStringList{"-ss", "0.00005", "-t", "2.25"};
    }

    void cutArguments()
    {
        QFETCH(BuildUnit, unit);
        QFETCH(QStringList, arguments);
        QCOMPARE(BuildArguments::cut(unit), arguments);
    }

    void playedEndArguments_data()
    {
        using Edit = std::optional<AudioFileInfo::EditedAudio>;
        QTest::addColumn<BuildUnit>("unit");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QStringList>("arguments");
        // The edit runs from sample 1024 for 352800 samples, and 352800 / 44100 is 8 seconds. The
        // end is counted from the start of the edit, not from sample 0.
        const Edit eightSeconds = AudioFileInfo::EditedAudio{true, 1024, 1024 + 352800};
        QTest::newRow("a whole file") << unit(std::nullopt, 8, true) << eightSeconds << 44100
                                      << QStringList{"-to", "8.000000"};
        // "-to" is a position in the file and not a length, so a span starting at 2.5 still ends
        // at 8.
        QTest::newRow("a span to the end") << unit(2.5, 5.5, true) << eightSeconds << 44100
                                           << QStringList{"-to", "8.000000"};
        // 44101 / 44100 is 1.00002267..., which rounds to 1.000023.
        QTest::newRow("to the microsecond nearest the sample")
            << unit(std::nullopt, 1, true) << Edit(AudioFileInfo::EditedAudio{true, 2112, 2112 + 44101}) << 44100
            << QStringList{"-to", "1.000023"};
        // This span stops at 5.5 seconds, where cut() already limits it with "-t", so no second
        // end is given.
        QTest::newRow("a span that ends before") << unit(2.5, 3, false) << eightSeconds << 44100 << QStringList();
        QTest::newRow("no edit list") << unit(std::nullopt, 8, true) << Edit() << 44100 << QStringList();
        QTest::newRow("a list without an end")
            << unit(std::nullopt, 8, true) << Edit(AudioFileInfo::EditedAudio{true, 1024, std::nullopt}) << 44100
            << QStringList();
        // Samples cannot be turned into seconds with a rate of 0, so the end is left out.
        QTest::newRow("no sample rate") << unit(std::nullopt, 8, true) << eightSeconds << 0 << QStringList();
    }

    void playedEndArguments()
    {
        QFETCH(BuildUnit, unit);
        QFETCH(std::optional<AudioFileInfo::EditedAudio>, edit);
        QFETCH(int, sampleRate);
        QFETCH(QStringList, arguments);
        unit.info.edit = edit;
        unit.info.sampleRate = sampleRate;
        QCOMPARE(BuildArguments::playedEnd(unit), arguments);
    }

    void secondsArguments_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("half") << 12.5 << QStringLiteral("12.5");
        QTest::newRow("milliseconds") << 83.456 << QStringLiteral("83.456");
        QTest::newRow("whole") << 3600.0 << QStringLiteral("3600.0");
        // Small values are written in full decimals, without the exponent that default number
        // formatting would give.
        QTest::newRow("tiny") << 5e-05 << QStringLiteral("0.00005");
        QTest::newRow("tinier") << 1.25e-07 << QStringLiteral("0.000000125");
        // The sum is not exactly the double nearest 0.3, and all 17 digits are needed to tell the
        // two apart.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
    }

    void secondsArguments()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(BuildArguments::seconds(seconds), text);
        // QCOMPARE allows doubles a small tolerance, so it is the text comparison above that pins
        // the digits.
        QCOMPARE(text.toDouble(), seconds);
    }
};

QTEST_GUILESS_MAIN(BuildArgumentsTest)
#include "BuildArgumentsTest.moc"

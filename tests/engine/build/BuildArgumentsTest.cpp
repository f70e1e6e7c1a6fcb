#include "M4BBuilderTestAccess.h"

#include "tools/AACBitrate.h"

#include <QTest>

using Access = M4BBuilderTestAccess;

Q_DECLARE_METATYPE(BuildPlanner::Plan)

namespace {

EncodingSettings settings(int sampleRate, EncodingSettings::Channels channels, int bitrate)
{
    EncodingSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    settings.bitrate = bitrate;
    return settings;
}

AudioFileInfo timed(double duration, std::optional<qint64> bitrate)
{
    return AudioFileInfo(QUrl::fromLocalFile(QStringLiteral("/a.m4a")), duration, AudioFormat(), QStringLiteral("aac"),
                         std::nullopt, 44100, 2, bitrate, {}, false, {});
}

BuildUnit unit(std::optional<double> start, double length, bool readsToEnd)
{
    BuildUnit unit;
    unit.info = timed(length, std::nullopt);
    unit.start = start;
    unit.readsToEnd = readsToEnd;
    return unit;
}

const QStringList audio = {QStringLiteral("-i"), QStringLiteral("file:/w/audio.m4a")};
const QUrl metadata = QUrl::fromLocalFile(QStringLiteral("/w/metadata.txt"));
const QUrl book = QUrl::fromLocalFile(QStringLiteral("/w/book.m4b"));

} // namespace

class M4BBuilderPackagingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encoderArguments_data()
    {
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<QString>("bitrate");
        QTest::newRow("44100 stereo") << settings(44100, EncodingSettings::Channels::stereo, 128000) << "128000";
        // 6 bits per sample per channel: 22050 Hz mono takes at most 132300 bit/s.
        QTest::newRow("22050 mono, above the limit") << settings(22050, EncodingSettings::Channels::mono, 320000) << "128000";
        QTest::newRow("48000 between offered rates") << settings(48000, EncodingSettings::Channels::stereo, 150000) << "128000";
        QTest::newRow("88200 as requested") << settings(88200, EncodingSettings::Channels::stereo, 150000) << "150000";
    }

    void encoderArguments()
    {
        QFETCH(EncodingSettings, settings);
        QFETCH(QString, bitrate);
        QCOMPARE(Access::encoderArguments(settings), (QStringList{"-c:a", "aac", "-b:a", bitrate}));
        QCOMPARE(QString::number(AACBitrate::effective(settings)), bitrate);
    }

    void usesAudioToolbox()
    {
        QVERIFY(M4BBuilder::usesAudioToolbox(48000));
        QVERIFY(M4BBuilder::usesAudioToolbox(22050));
        QVERIFY(!M4BBuilder::usesAudioToolbox(48001));
    }

    void packageArgumentsWithoutCover()
    {
        QCOMPARE(Access::packageArguments(audio, metadata, std::nullopt, QStringLiteral("deu"), false, {}, book),
                 (QStringList{"-i", "file:/w/audio.m4a", "-f", "ffmetadata", "-i", "file:/w/metadata.txt", "-map", "0:a",
                              "-map_metadata", "1", "-map_chapters", "-1", "-metadata:s:a:0", "language=deu", "-c", "copy",
                              "-f", "ipod", "-brand", "M4B ", "file:/w/book.m4b"}));
    }

    void packageArgumentsWithCoverAndTags()
    {
        const QUrl cover = QUrl::fromLocalFile(QStringLiteral("/w%d/cover.jpg"));
        QCOMPARE(Access::packageArguments(Access::adtsInputArguments(), metadata, cover, QStringLiteral("eng"), true,
                                          {"-metadata", "title=A\\"}, book),
                 (QStringList{"-f", "aac", "-thread_queue_size", "8192", "-i", "pipe:0", "-f", "ffmetadata", "-i", "file:/w/metadata.txt", "-f", "image2",
                              "-pattern_type", "none", "-c:v", "mjpeg", "-i", "file:/w%d/cover.jpg", "-map", "0:a", "-map",
                              "2:v", "-disposition:v", "attached_pic", "-map_metadata", "1", "-map_chapters", "1",
                              "-metadata", "title=A\\", "-metadata:s:a:0", "language=eng", "-c", "copy", "-f", "ipod",
                              "-brand", "M4B ", "file:/w/book.m4b"}));
    }

    void cutArguments_data()
    {
        QTest::addColumn<BuildUnit>("unit");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("whole file") << unit(std::nullopt, 100, true) << QStringList();
        QTest::newRow("inside the file") << unit(12.5, 30, false) << QStringList{"-ss", "12.5", "-t", "30.0"};
        QTest::newRow("to the end") << unit(12.5, 30, true) << QStringList{"-ss", "12.5"};
        QTest::newRow("a tiny start") << unit(5e-05, 2.25, false) << QStringList{"-ss", "0.00005", "-t", "2.25"};
    }

    void cutArguments()
    {
        QFETCH(BuildUnit, unit);
        QFETCH(QStringList, arguments);
        QCOMPARE(Access::cutArguments(unit), arguments);
    }

    void bitrates_data()
    {
        const EncodingSettings request = settings(44100, EncodingSettings::Channels::stereo, 64000);
        const QList<AudioFileInfo> halves{timed(100, 96000), timed(100, 128000)};
        BuildPlanner::Plan hybrid{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{44100, 2}, {true, false}};
        BuildPlanner::Plan highRate{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{96000, 1}, {true}};

        QTest::addColumn<BuildPlanner::Plan>("plan");
        QTest::addColumn<QList<AudioFileInfo>>("infos");
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<int>("bitrate");
        QTest::newRow("passthrough") << BuildPlanner::Plan{ProcessingMode::passthrough, {}, {}, {}} << halves << request
                                     << 112000;
        QTest::newRow("transcode") << BuildPlanner::Plan{ProcessingMode::transcode, {}, {}, {}} << halves
                                   << settings(22050, EncodingSettings::Channels::mono, 320000) << 128000;
        QTest::newRow("transcode at 96000") << BuildPlanner::Plan{ProcessingMode::transcode, {}, {}, {}} << halves
                                            << settings(96000, EncodingSettings::Channels::stereo, 150000) << 150000;
        QTest::newRow("hybrid") << hybrid << halves << request << 80000;
        QTest::newRow("hybrid, unit past the flags") << highRate << halves << request << 80000;
        QTest::newRow("hybrid without units") << hybrid << QList<AudioFileInfo>() << request << 64000;
    }

    void bitrates()
    {
        QFETCH(BuildPlanner::Plan, plan);
        QFETCH(QList<AudioFileInfo>, infos);
        QFETCH(EncodingSettings, settings);
        QFETCH(int, bitrate);
        QCOMPARE(Access::bitrate(plan, infos, settings), bitrate);
    }
};

QTEST_GUILESS_MAIN(M4BBuilderPackagingTest)
#include "M4BBuilderPackagingTest.moc"

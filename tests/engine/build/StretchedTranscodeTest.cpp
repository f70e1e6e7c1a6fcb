#include "SeamMeasure.h"
#include "TestSupport.h"

#include "build/BookAudio.h"
#include "build/BuildArguments.h"
#include "mp4/MP4TrackReader.h"
#include "build/StretchedTranscode.h"
#include "tools/AudioAnalyzer.h"
#include "tools/CancellationError.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stop_token>

namespace {

using Stretch = StretchedTranscode::Stretch;

constexpr int sampleRate = 44100;
constexpr qint64 preroll = StretchedTranscode::prerollFrames * StretchedTranscode::frameSamples;
constexpr qint64 postroll = StretchedTranscode::postrollFrames * StretchedTranscode::frameSamples;

// Noise shaped like speech: pink noise that swells and fades at the pace of syllables.
QStringList lavfi(const QString &graph)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
}

QStringList speechLikeNoise(double seconds, int seed)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("anoisesrc=color=pink:sample_rate=44100:seed=%1:duration=%2,tremolo=f=4:d=0.8,"
                           "lowpass=f=5000")
                .arg(seed)
                .arg(seconds)};
}

// The samples a book's sound track presents: its frames' lengths without the encoder's priming.
qint64 presentedSamples(const MP4TrackReader::SoundTiming &timing)
{
    qint64 samples = -1024;
    for (const MP4TrackReader::SampleRun &run : timing.runs)
        samples += qint64(run.count) * run.delta;
    return samples;
}

} // namespace

Q_DECLARE_METATYPE(StretchedTranscode::Stretch)

class StretchedTranscodeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<Stretch>>("expected");
        QTest::newRow("one") << qint64(5000) << 1 << QList<Stretch>{{0, 5000, 0, 5000}};
        QTest::newRow("two on the grid") << qint64(10'000'000) << 2
                                         << QList<Stretch>{{0, 5'000'192, 0, 5'000'192 + postroll},
                                                           {5'000'192, 10'000'000, 5'000'192 - preroll, 10'000'000}};
        QTest::newRow("pre-roll from the start")
            << qint64(9'000'000) << 3
            << QList<Stretch>{{0, 3'000'320, 0, 3'000'320 + postroll},
                              {3'000'320, 5'999'616, 0, 5'999'616 + postroll},
                              {5'999'616, 9'000'000, 5'999'616 - preroll, 9'000'000}};
        QTest::newRow("post-roll to the end")
            << qint64(4096 + 100) << 2 << QList<Stretch>{{0, 2048, 0, 4196}, {2048, 4196, 0, 4196}};
        // Joins that would fall on the same frame, or on the end, are left out.
        QTest::newRow("too short for every stretch") << qint64(1500) << 4 << QList<Stretch>{{0, 1024, 0, 1500}, {1024, 1500, 0, 1500}};
        QTest::newRow("nothing") << qint64(0) << 8 << QList<Stretch>{};
    }

    void layout()
    {
        QFETCH(qint64, samples);
        QFETCH(int, count);
        QFETCH(QList<Stretch>, expected);
        QCOMPARE(StretchedTranscode::layout(samples, count), expected);
    }

    void stretchCount_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("count");
        QTest::newRow("short book") << 90.0 << 8 << 1;
        QTest::newRow("one core") << 36000.0 << 1 << 1;
        QTest::newRow("an hour on eight cores") << 3600.0 << 8 << 8;
        QTest::newRow("a few minutes") << 400.0 << 8 << 3;
        QTest::newRow("unknown length") << 0.0 << 8 << 1;
    }

    void stretchCount()
    {
        QFETCH(double, seconds);
        QFETCH(int, cores);
        QFETCH(int, count);
        QCOMPARE(StretchedTranscode::stretchCount(seconds, cores), count);
    }

    // Sources of odd lengths, one with two audio streams and an edit list, one with quotes and spaces
    // in its name: the joined stretches must give a book exactly as long as the sources' first streams,
    // whose windows at the join are no worse than the worst of one encoder over the same audio. The
    // join falls just after a long steady tone gives way to another, where an encoder that has not
    // settled by its stretch falls short of one encoder for seconds after the join.
    void joinedStretchesSoundLikeOneEncoder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList sources = {dir.filePath(QStringLiteral("one.mp3")),
                                     dir.filePath(QStringLiteral("two 'odd' name.mp3")),
                                     dir.filePath(QStringLiteral("three.m4a"))};
        QString error;
        QVERIFY2(TestSupport::runFFmpeg(speechLikeNoise(20.3, 1) + QStringList{"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", sources[0]}, &error), qPrintable(error));
        QVERIFY2(TestSupport::runFFmpeg(lavfi(QStringLiteral("sine=frequency=440:sample_rate=44100:duration=100"))
                                            + QStringList{"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", sources[1]},
                                        &error),
                 qPrintable(error));
        QVERIFY2(TestSupport::runFFmpeg(lavfi(QStringLiteral("sine=frequency=660:sample_rate=44100:duration=121.7"))
                                            + speechLikeNoise(2.0, 4)
                                            + QStringList{"-map", "0:a", "-map", "1:a", "-ac", "2", "-c:a", "aac", "-b:a", "192k", sources[2]},
                                        &error),
                 qPrintable(error));

        const FFmpegTools tools = TestSupport::tools();
        QList<AudioFileInfo> infos;
        QList<qint64> sourceSamples;
        qint64 total = 0;
        for (const QString &source : sources) {
            infos.append(AudioAnalyzer(tools).analyze(QUrl::fromLocalFile(source)));
            sourceSamples.append(SeamMeasure::measure(tools, {source}, source, sampleRate, 2).sourceSamples);
            total += sourceSamples.last();
        }
        const QList<UnitRecord> units = TestSupport::unitRecords(infos, {"One", "Two", "Three"}, {false, false, false});
        const AudioPipeline::ReaderArguments reader = [&](int i) {
            return BuildArguments::pcmReader({}, infos[i].url, sampleRate, 2);
        };
        const EncodingSettings settings = TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000);
        const QString stretched = dir.filePath(QStringLiteral("stretched.m4a"));
        const QList<UnitRecord> written = StretchedTranscode(tools).encode(units, reader, sampleRate, 2, settings, 2,
                                                                          QUrl::fromLocalFile(stretched));
        const QString single = dir.filePath(QStringLiteral("single.m4a"));
        AudioPipeline(tools).stream(units, BuildArguments::pcmWriter(sampleRate, 2, settings, QUrl::fromLocalFile(single)),
                                    reader, AudioPipeline::RawFormat::pcm);

        for (qsizetype i = 0; i < written.size(); ++i)
            QCOMPARE(written[i].length, double(sourceSamples[i]) / sampleRate);
        // The same timing as one encoder's, frame for frame.
        const std::optional<MP4TrackReader::SoundTiming> stretchedTiming =
            MP4TrackReader::readSoundTiming(QUrl::fromLocalFile(stretched), 1 << 20);
        const std::optional<MP4TrackReader::SoundTiming> singleTiming =
            MP4TrackReader::readSoundTiming(QUrl::fromLocalFile(single), 1 << 20);
        QVERIFY(stretchedTiming && singleTiming);
        QCOMPARE(stretchedTiming->runs, singleTiming->runs);
        QCOMPARE(stretchedTiming->timeScale, quint32(sampleRate));
        QCOMPARE(presentedSamples(*stretchedTiming), total);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.aac")}, QDir::Files), QStringList());

        QList<qint64> joins;
        for (const Stretch &stretch : StretchedTranscode::layout(total, 2).sliced(1))
            joins.append(stretch.begin);
        QCOMPARE(joins.size(), 1);
        // The join comes within a second after the second tone begins.
        QVERIFY(joins.first() > sourceSamples[0] + sourceSamples[1]);
        QVERIFY(joins.first() < sourceSamples[0] + sourceSamples[1] + sampleRate);
        const SeamMeasure one = SeamMeasure::measure(tools, sources, single, sampleRate, 2, joins);
        const SeamMeasure joined = SeamMeasure::measure(tools, sources, stretched, sampleRate, 2, joins);
        const double shortfall = SeamMeasure::shortfallAfterJoins(joined, one, joins);
        qInfo("one encoder: median %.2f dB, lowest %.2f under it; stretches: median %.2f dB, lowest %.2f under it, "
              "%.2f at the joins, %.2f short of one encoder after them",
              one.median, one.lowestUnderMedian, joined.median, joined.lowestUnderMedian,
              joined.lowestNearJoinsUnderMedian, shortfall);
        QCOMPARE(joined.comparedSamples, total);
        QVERIFY(joined.median > 10);
        QVERIFY(std::abs(joined.median - one.median) < 1);
        QVERIFY(joined.lowestNearJoinsUnderMedian <= one.lowestUnderMedian);
        QVERIFY2(shortfall < 0.1, qPrintable(QString::number(shortfall)));

        // A book this long is encoded in stretches wherever there is more than one core.
        if (QThread::idealThreadCount() < 2)
            QSKIP("One core: the book goes through one encoder.");
        QCOMPARE(StretchedTranscode::stretchCount(total / double(sampleRate), QThread::idealThreadCount()), 2);
        const QString book = dir.filePath(QStringLiteral("book.m4a"));
        const BookAudio::Written transcoded = BookAudio(tools).transcode(units, settings, QUrl::fromLocalFile(book));
        for (qsizetype i = 0; i < written.size(); ++i)
            QCOMPARE(transcoded.units[i].length, written[i].length);
        QCOMPARE(TestSupport::fileContents(book), TestSupport::fileContents(stretched));
    }

    // A file that reads shorter while the stretches are encoded than when it was counted fails its
    // own chapter, and a stop ends the encoding as a stop; neither leaves a stretch behind.
    void aChangedFileOrAStopEndsTheEncoding_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("a file changed") << false;
        QTest::newRow("stopped") << true;
    }

    void aChangedFileOrAStopEndsTheEncoding()
    {
        QFETCH(bool, stopped);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList sources = {dir.filePath(QStringLiteral("one.mp3")), dir.filePath(QStringLiteral("two.mp3"))};
        QVERIFY(TestSupport::makeSine(sources[0], 6.3, {"-ac", "2"}));
        QVERIFY(TestSupport::makeSine(sources[1], 5.2, {"-ac", "2"}));
        const FFmpegTools tools = TestSupport::tools();
        QList<AudioFileInfo> infos;
        for (const QString &source : sources)
            infos.append(AudioAnalyzer(tools).analyze(QUrl::fromLocalFile(source)));
        const QList<UnitRecord> units = TestSupport::unitRecords(infos, {"One", "Two"}, {false, false});
        // The first read of each unit counts its samples; the second file is cut short after that.
        std::atomic<int> reads = 0;
        const AudioPipeline::ReaderArguments reader = [&](int i) {
            const bool counted = reads++ >= 2;
            const QStringList cut = i == 1 && counted && !stopped ? QStringList{"-t", "4"} : QStringList{};
            return BuildArguments::pcmReader(cut, infos[i].url, sampleRate, 2);
        };
        std::stop_source stop;
        const AudioPipeline::Progress progress = [&](int, double fraction) {
            if (stopped && fraction > 0.3)
                stop.request_stop();
        };
        const EncodingSettings settings = TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000);
        const QUrl output = QUrl::fromLocalFile(dir.filePath(QStringLiteral("book.m4a")));
        const auto encode = [&] {
            StretchedTranscode(tools).encode(units, reader, sampleRate, 2, settings, 2, output, progress, stop.get_token());
        };
        if (stopped) {
            QVERIFY_THROWS_EXCEPTION(CancellationError, encode());
        } else {
            try {
                encode();
                QFAIL("The encoding went on over a changed file.");
            } catch (const BuildError &error) {
                QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("two.mp3"),
                                                           AudioPipeline::fileChanged()));
            }
        }
        QVERIFY(reads > 2);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.aac")}, QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(StretchedTranscodeTest)
#include "StretchedTranscodeTest.moc"

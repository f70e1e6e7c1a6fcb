#include "SeamMeasure.h"
#include "TestSupport.h"
#include "ToolOutput.h"

#include "build/TranscodedAudio.h"
#include "build/BuildArguments.h"
#include "mp4/MP4TrackReader.h"
#include "build/StretchedTranscode.h"
#include "tools/AudioAnalyzer.h"
#include "model/CancellationError.h"
#include "tools/FFArgument.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <mutex>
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

// The mux of an MPEG-4 audio file that holds the joined stream alone, ending on its last sample.
StretchedTranscode::Into audioFile(const QString &path)
{
    const QUrl file = QUrl::fromLocalFile(path);
    return [file](const QList<UnitRecord> &units) {
        return BookPackager::Mux{units,
                                 {},
                                 QStringList{"-map", "0:a:0", "-c:a", "copy"} + BuildArguments::exactEnd(sampleRate)
                                     + QStringList{"-f", "mp4", FFArgument::path(file)},
                                 file};
    };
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
            // Up to where a player stops, inside the last frame of an MPEG-4 file.
            const qint64 played = ToolOutput::playedSamples(source, sampleRate);
            const qint64 decoded = SeamMeasure::measure(tools, {source}, source, sampleRate, 2).sourceSamples;
            sourceSamples.append(played >= 0 ? std::min(decoded, played) : decoded);
            total += sourceSamples.last();
        }
        const QList<UnitRecord> units = TestSupport::unitRecords(infos, {"One", "Two", "Three"}, {false, false, false});
        const StretchedTranscode::Reader reader = [&](int i, qint64 from) {
            return BuildArguments::pcmReader((from > 0 ? BuildArguments::seek(from, sampleRate) : QStringList())
                                                 + BuildArguments::playedEnd(units[i].unit),
                                             infos[i].url, sampleRate, 2);
        };
        // Every source's count comes from its container, and each is read from near its stretch.
        const QList<StretchedTranscode::Source> read = StretchedTranscode::sources(units, sampleRate);
        for (qsizetype i = 0; i < read.size(); ++i)
            QCOMPARE(read[i], (StretchedTranscode::Source{sourceSamples[i], true}));
        const EncodingSettings settings = TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000);
        const QString stretched = dir.filePath(QStringLiteral("stretched.m4a"));
        std::mutex lock;
        QList<std::pair<int, double>> reports;
        const AudioPipeline::Progress progress = [&](int unit, double fraction) {
            const std::lock_guard guard(lock);
            reports.append({unit, fraction});
        };
        const QList<UnitRecord> written =
            StretchedTranscode(tools).encode(units, read, reader, sampleRate, 2, settings, 2, audioFile(stretched), progress).units;
        const QString single = dir.filePath(QStringLiteral("single.m4a"));
        AudioPipeline(tools).stream(units, BuildArguments::pcmWriter(sampleRate, 2, settings, QUrl::fromLocalFile(single)),
                                    [&](int i) { return reader(i, 0); }, AudioPipeline::RawFormat::pcm);

        // The unit named only moves on, and the fraction with it.
        QVERIFY(!reports.isEmpty());
        for (qsizetype k = 1; k < reports.size(); ++k) {
            QVERIFY(reports[k].first >= reports[k - 1].first);
            QVERIFY(reports[k].second >= reports[k - 1].second);
        }
        QCOMPARE(reports.last(), (std::pair<int, double>{2, 1.0}));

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
        // The sources decode their last frames whole, past where a player stops.
        QVERIFY2(joined.comparedSamples >= total, qPrintable(QString::number(joined.comparedSamples)));
        QVERIFY(joined.median > 10);
        QVERIFY(std::abs(joined.median - one.median) < 1);
        QVERIFY(joined.lowestNearJoinsUnderMedian <= one.lowestUnderMedian);
        QVERIFY2(shortfall < 0.1, qPrintable(QString::number(shortfall)));

        // A book this long is encoded in stretches wherever there is more than one core.
        if (QThread::idealThreadCount() < 2)
            QSKIP("One core: the book goes through one encoder.");
        QCOMPARE(StretchedTranscode::stretchCount(total / double(sampleRate), QThread::idealThreadCount()), 2);
        const QString book = dir.filePath(QStringLiteral("book.m4a"));
        const WrittenAudio transcoded =
            TranscodedAudio(tools).write(units, settings, audioFile(book),
                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("audio.m4a"))));
        QVERIFY(transcoded.streamedInto);
        QCOMPARE(transcoded.streamedInto->units, transcoded.units);
        for (qsizetype i = 0; i < written.size(); ++i)
            QCOMPARE(transcoded.units[i].length, written[i].length);
        QCOMPARE(TestSupport::fileContents(book), TestSupport::fileContents(stretched));
    }

    // A file that is cut short after it was counted fails its own chapter; a count that a later
    // reader of the unchanged file does not reproduce, decoded or stored, leaves the book to one
    // encoder; a stop ends the encoding as a stop. None leaves a stretch behind.
    void aChangedFileAWrongCountOrAStopEndsTheEncoding_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("a file changed") << "changed";
        QTest::newRow("a decoded count that a later reader does not reproduce") << "not reproduced";
        QTest::newRow("a stored count that is wrong") << "wrong count";
        QTest::newRow("stopped") << "stopped";
    }

    void aChangedFileAWrongCountOrAStopEndsTheEncoding()
    {
        QFETCH(QString, end);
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
        // Both are counted by decoding them, unless the first one's count is taken as stored; after the
        // second file has been counted, it is cut short, or its reader stops early.
        QList<StretchedTranscode::Source> counting(2);
        if (end == QStringLiteral("wrong count"))
            counting[0] = StretchedTranscode::Source{qint64(6.3 * sampleRate) + 1, true};
        std::atomic<int> reads = 0;
        std::once_flag cutting;
        const StretchedTranscode::Reader reader = [&](int i, qint64 from) {
            const bool counted = reads++ >= 2;
            if (i == 1 && counted && end == QStringLiteral("changed"))
                std::call_once(cutting, [&] { QFile(sources[1]).resize(QFileInfo(sources[1]).size() / 2); });
            const QStringList cut = i == 1 && counted && end == QStringLiteral("not reproduced") ? QStringList{"-t", "4"} : QStringList{};
            return BuildArguments::pcmReader(from > 0 ? BuildArguments::seek(from, sampleRate) : cut, infos[i].url,
                                             sampleRate, 2);
        };
        std::stop_source stop;
        const AudioPipeline::Progress progress = [&](int, double fraction) {
            if (end == QStringLiteral("stopped") && fraction > 0.3)
                stop.request_stop();
        };
        const EncodingSettings settings = TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000);
        const auto encode = [&] {
            StretchedTranscode(tools).encode(units, counting, reader, sampleRate, 2, settings, 2,
                                             audioFile(dir.filePath(QStringLiteral("book.m4a"))), progress,
                                             stop.get_token());
        };
        if (end == QStringLiteral("stopped")) {
            QVERIFY_THROWS_EXCEPTION(CancellationError, encode());
        } else if (end == QStringLiteral("wrong count") || end == QStringLiteral("not reproduced")) {
            QVERIFY_THROWS_EXCEPTION(StretchedTranscode::Unjoinable, encode());
        } else {
            try {
                encode();
                QFAIL("The encoding went on over a changed file.");
            } catch (const BuildError &error) {
                QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("two.mp3"),
                                                           AudioPipeline::fileChanged()));
            }
        }
        QVERIFY(reads > 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.aac")}, QDir::Files), QStringList());
    }

    // One long file in two stretches: nothing of it is decoded to count it, and the second stretch's
    // reader starts just before the samples its encoder needs. What each reader delivers is counted
    // by a stand-in ffmpeg that passes the real one's output through wc.
    void aStretchInsideALongFileReadsOnlyNearItsWindow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("long.mp3"));
        QVERIFY(TestSupport::makeSine(source, 400.3, {"-ac", "2"}));
        const FFmpegTools real = TestSupport::tools();
        const AudioFileInfo info = AudioAnalyzer(real).analyze(QUrl::fromLocalFile(source));
        const QByteArray wrapper = "if [ \"${@: -1}\" = pipe:1 ]; then\n"
                                   "  echo \"$*\" > \"$(dirname \"$0\")/reader-$$.arguments\"\n"
                                   "  \"" + QFile::encodeName(real.ffmpegURL().toLocalFile()) + "\" \"$@\" | tee >(wc -c > \"$(dirname \"$0\")/reader-$$.bytes\")\n"
                                   "else\n"
                                   "  exec \"" + QFile::encodeName(real.ffmpegURL().toLocalFile()) + "\" \"$@\"\n"
                                   "fi\n";
        const QString toolsFolder = dir.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(toolsFolder));
        QVERIFY(TestSupport::writeFileContents(QDir(toolsFolder).filePath(QStringLiteral("ffmpeg.bash")), wrapper));
        const FFmpegTools counting = TestSupport::stubTools(toolsFolder, "exec /bin/bash \"$0.bash\" \"$@\"\n", "exit 1\n");

        const QList<UnitRecord> units = TestSupport::unitRecords({info}, {"One"}, {false});
        const QList<StretchedTranscode::Source> sources = StretchedTranscode::sources(units, sampleRate);
        QCOMPARE(sources.size(), 1);
        QVERIFY(sources[0].storedSamples && sources[0].seekable);
        const qint64 samples = *sources[0].storedSamples;
        const StretchedTranscode::Reader reader = [&](int i, qint64 from) {
            return BuildArguments::pcmReader(from > 0 ? BuildArguments::seek(from, sampleRate) : QStringList(),
                                             units[i].info().url, sampleRate, 2);
        };
        const EncodingSettings settings = TestSupport::encoding(sampleRate, EncodingSettings::Channels::stereo, 128000);
        const QString output = dir.filePath(QStringLiteral("book.m4a"));
        const QList<UnitRecord> written =
            StretchedTranscode(counting).encode(units, sources, reader, sampleRate, 2, settings, 2, audioFile(output)).units;
        QCOMPARE(written[0].length, double(samples) / sampleRate);

        // One reader a stretch, none to count: the first one from the file's start, stopped after its
        // stretch; the second one from just before its stretch's pre-roll to the file's end, which gave
        // exactly the samples from there.
        const QList<Stretch> stretches = StretchedTranscode::layout(samples, 2);
        const qint64 start = stretches[1].readBegin - StretchedTranscode::seekMargin;
        QVERIFY(start > samples / 4);
        const QDir folder(toolsFolder);
        const QStringList runs = folder.entryList({QStringLiteral("reader-*.arguments")}, QDir::Files);
        QCOMPARE(runs.size(), 2);
        QStringList seeking;
        for (const QString &run : runs) {
            if (TestSupport::fileContents(folder.filePath(run)).contains("-ss "))
                seeking.append(run);
        }
        QCOMPARE(seeking.size(), 1);
        QVERIFY(TestSupport::fileContents(folder.filePath(seeking.first()))
                    .contains("-ss " + BuildArguments::seek(start, sampleRate).last().toLatin1() + " "));
        const QString bytes = folder.filePath(QString(seeking.first()).replace(QStringLiteral(".arguments"), QStringLiteral(".bytes")));
        QTRY_VERIFY(!TestSupport::fileContents(bytes).trimmed().isEmpty());
        QCOMPARE(TestSupport::fileContents(bytes).trimmed().toLongLong(), (samples - start) * 8);
    }
};

QTEST_GUILESS_MAIN(StretchedTranscodeTest)
#include "StretchedTranscodeTest.moc"

#include "TestSupport.h"
#include "ToolOutput.h"

#include "model/BuildError.h"
#include "plan/BuildPlanner.h"
#include "build/M4BBuilder.h"
#include "mp4/MP4EditList.h"
#include "mp4/MP4TrackReader.h"
#include "LogTail.h"
#include "tools/AudioAnalyzer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QUuid>
#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(ProcessingMode)
Q_DECLARE_METATYPE(EncodingSettings::Policy)

// Books built by the real engine from sources that carry more than one sound track, or whose edit
// list hides part of their stored audio: the book holds one sound track, and each chapter exactly
// what a player plays of its file.
namespace {

constexpr int rate = 44100;

const auto runTool = ToolOutput::run;

QJsonObject probe(const QString &path)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral("ffprobe"),
                                           {"-v", "error", "-print_format", "json", "-show_streams", "-show_chapters",
                                            "file:" + path}))
        .object();
}

// The first audio stream's samples per channel as ffmpeg decodes it, which is what a player plays.
QList<float> decoded(const QString &path)
{
    const QByteArray pcm = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", "file:" + path, "-map", "0:a:0",
                                                              "-ac", "1", "-ar", QString::number(rate), "-f", "f32le", "-"});
    const auto *samples = reinterpret_cast<const float *>(pcm.constData());
    return QList<float>(samples, samples + pcm.size() / qsizetype(sizeof(float)));
}

// Has the file's edit list start `samples` later in its stored audio and play as much less, as a
// tool that trims a file without re-encoding it writes. ffmpeg writes one version 0 entry: the
// segment duration in the movie's time scale (1000) and the media time in samples.
bool hideStart(const QString &path, int samples)
{
    return ToolOutput::changeFirstEdit(path, -qint32(std::lround(samples * 1000.0 / rate)), samples);
}

double largest(const QList<float> &samples, qsizetype from, qsizetype to)
{
    float peak = 0;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

} // namespace

class M4BBuilderSourcesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;
    QMap<QString, AudioFileInfo> m_infos;

    QString source(const QString &name) const { return m_sources.filePath(name); }

    // One analysed chapter for each file, titled with its name.
    QList<Chapter> chapters(const QStringList &files) const
    {
        QList<Chapter> result;
        for (const QString &file : files) {
            result.append(Chapter{QUuid::createUuid(), m_infos[file].url, file, {}, std::nullopt});
            result.last().analysis.value = Chapter::Analysis::Ready{m_infos[file]};
        }
        return result;
    }

    static EncodingSettings bookSettings(EncodingSettings::Policy policy = EncodingSettings::Policy::automatic)
    {
        EncodingSettings settings;
        settings.bitrate = 96000;
        settings.policy = policy;
        return settings;
    }

    // Builds the files into a book with one chapter each and checks what every property of a book
    // says: one sound track (and the chapter track), the chapters' lengths, marks and titles.
    BuildResult build(const QStringList &files, const QList<double> &lengths,
                      EncodingSettings::Policy policy = EncodingSettings::Policy::automatic)
    {
        Audiobook book;
        book.metadata.title = QStringLiteral("Streams");
        book.metadata.author = QStringLiteral("Ann Author");
        book.metadata.language = QStringLiteral("eng");
        book.chapters = chapters(files);
        const EncodingSettings settings = bookSettings(policy);
        const QUrl out = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("out")));
        QDir().mkpath(out.toLocalFile());
        const M4BBuilder builder(TestSupport::tools(), QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("work"))));
        const BuildResult result = builder.build(book, settings, out, {});
        [&] {
            QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));
            const QJsonObject json = probe(result.outputURL.toLocalFile());
            QStringList kinds;
            for (const QJsonValue &stream : json[QStringLiteral("streams")].toArray())
                kinds.append(stream[QStringLiteral("codec_type")].toString() + u' '
                             + stream[QStringLiteral("codec_name")].toString());
            QCOMPARE(kinds, (QStringList{QStringLiteral("audio aac"), QStringLiteral("data bin_data")}));
            double total = 0;
            for (const double length : lengths)
                total += length;
            QVERIFY2(std::abs(result.duration - total) < 1e-9,
                     qPrintable(QStringLiteral("%1 s, expected %2 s").arg(result.duration).arg(total)));
            // A book whose first file was copied whole may hide its priming as that file did.
            const qsizetype samples = decoded(result.outputURL.toLocalFile()).size();
            QVERIFY2(std::abs(double(samples) / rate - total) <= 1024.5 / rate,
                     qPrintable(QStringLiteral("%1 samples, expected %2 s").arg(samples).arg(total)));
            const QJsonArray marks = json[QStringLiteral("chapters")].toArray();
            QCOMPARE(marks.size(), files.size());
            double start = 0;
            for (qsizetype i = 0; i < marks.size(); ++i) {
                QCOMPARE(marks[i][QStringLiteral("start_time")].toString().toDouble(), std::round(start * 1000) / 1000);
                QCOMPARE(marks[i][QStringLiteral("tags")][QStringLiteral("title")].toString(), files[i]);
                start += lengths[i];
            }
        }();
        return result;
    }

    // Builds the files, which are copied, in one run when `joined`, and checks that the book is
    // muxed once: its marks were placed for the lengths the copy gave.
    void copiesOnce(const QStringList &files, bool joined)
    {
        QList<double> lengths;
        for (const QString &file : files)
            lengths.append(copiedLength(file));
        // A book copied in one run ends where a player stops its last file.
        if (joined)
            lengths.last() = heldLength(files.last());
        const LogTail log;

        const BuildResult result = build(files, lengths);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(result.processingMode, ProcessingMode::passthrough);
        QCOMPARE(!log.has(QStringLiteral("copying the files one by one")), joined);
        QVERIFY(!log.has(QStringLiteral("muxing again")));
    }

    // The length of a file in the book: its own AAC frames when copied, its samples up to where a
    // player stops when the whole book is encoded as one stream, the frames of the encoder's output for it when it is
    // encoded alone (which start with one frame of encoder delay).
    double copiedLength(const QString &file) const { return double(ToolOutput::audioPackets(source(file)) * 1024) / rate; }
    double heldLength(const QString &file) const { return double(ToolOutput::heldSamples(source(file))) / rate; }
    double decodedLength(const QString &file) const { return double(ToolOutput::decodedPlayedSamples(source(file), rate)) / rate; }
    double encodedLength(const QString &file) const
    {
        const qint64 samples = ToolOutput::decodedPlayedSamples(source(file), rate);
        return double(((samples + 1023) / 1024 + 1) * 1024) / rate;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QString error;
        const auto make = [&](const QString &name, const QStringList &arguments) {
            return TestSupport::runFFmpeg(arguments + QStringList{"-c:a", "aac", "-b:a", "96k", "-ac", "2", source(name)},
                                          &error);
        };
        const auto sine = [](double seconds, int frequency) {
            return QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(rate).arg(seconds)};
        };
        const QStringList video = {"-f", "lavfi", "-i", "testsrc=duration=3:size=32x32:rate=5"};
        QVERIFY2(make(QStringLiteral("plain.m4a"), sine(4, 550)), qPrintable(error));
        QVERIFY2(make(QStringLiteral("two.m4a"), sine(6, 440) + sine(9, 660) + QStringList{"-map", "0", "-map", "1"}),
                 qPrintable(error));
        QVERIFY2(make(QStringLiteral("video first.m4a"), sine(3, 330) + video + QStringList{"-map", "1:v", "-map", "0:a", "-c:v", "mpeg4"}),
                 qPrintable(error));
        QVERIFY2(make(QStringLiteral("video after.m4a"), sine(3, 330) + video + QStringList{"-map", "0:a", "-map", "1:v", "-c:v", "mpeg4"}),
                 qPrintable(error));
        const QString subtitles = source(QStringLiteral("lines.srt"));
        QVERIFY(TestSupport::writeFileContents(subtitles, "1\n00:00:00,000 --> 00:00:01,000\nHello\n"));
        QVERIFY2(make(QStringLiteral("subtitles.m4a"), sine(2.5, 770) + QStringList{"-i", subtitles, "-map", "0:a", "-map", "1", "-c:s", "mov_text"}),
                 qPrintable(error));
        const QString cover = source(QStringLiteral("cover.jpg"));
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", cover}, &error),
                 qPrintable(error));
        QVERIFY2(make(QStringLiteral("cover.m4a"), sine(1.5, 880) + QStringList{"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                                                               "-disposition:v", "attached_pic"}),
                 qPrintable(error));

        // A loud tone that the edit list hides, then the quiet audio a player plays.
        const QString hiddenTone = QStringLiteral("aevalsrc=if(lt(t\\,1.9)\\,0.9*sin(2*PI*1000*t)\\,0.05*sin(2*PI*300*t)):s=%1:d=5").arg(rate);
        QVERIFY2(make(QStringLiteral("whole frames hidden.m4a"), {"-f", "lavfi", "-i", hiddenTone}), qPrintable(error));
        QVERIFY(hideStart(source(QStringLiteral("whole frames hidden.m4a")), 86 * 1024));
        // A tone in the first 500 samples, all of which the edit list hides with 100 more.
        const QString shortTone = QStringLiteral("aevalsrc=if(lt(t\\,500/%1)\\,0.9*sin(2*PI*1000*t)\\,0):s=%1:d=3").arg(rate);
        QVERIFY2(make(QStringLiteral("part of a frame hidden.m4a"), {"-f", "lavfi", "-i", shortTone}), qPrintable(error));
        QVERIFY(hideStart(source(QStringLiteral("part of a frame hidden.m4a")), 600));
        // Ordinary M4A files, each encoded by ffmpeg from another kind of file.
        for (const QString &kind : {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("flac")}) {
            const QString original = source(QStringLiteral("original.") + kind);
            const QStringList codec = kind == QLatin1String("mp3") ? QStringList{"-c:a", "libmp3lame"}
                : kind == QLatin1String("ogg")                     ? QStringList{"-c:a", "libvorbis"}
                                                                   : QStringList();
            QVERIFY2(TestSupport::runFFmpeg(sine(2.3, 440) + codec + QStringList{"-ac", "2", original}, &error), qPrintable(error));
            QVERIFY2(make(QStringLiteral("from %1.m4a").arg(kind), {"-i", original}), qPrintable(error));
        }
        // A file whose "moov" comes first, to be made into one that keeps its samples elsewhere.
        QVERIFY2(make(QStringLiteral("moov first.m4a"), sine(20, 550) + QStringList{"-movflags", "+faststart"}), qPrintable(error));
        // An edit list that ends a second early, inside a frame.
        QVERIFY2(make(QStringLiteral("ends inside a frame.m4a"), sine(5, 990)), qPrintable(error));
        QVERIFY(ToolOutput::changeFirstEdit(source(QStringLiteral("ends inside a frame.m4a")), -1000, 0));
        // A stream copy that starts inside a frame writes an edit list that skips part of it.
        QVERIFY2(TestSupport::runFFmpeg({"-ss", "2.95", "-i", source(QStringLiteral("plain.m4a")), "-map", "0:a:0", "-c", "copy",
                                         source(QStringLiteral("stream copy.m4a"))},
                                        &error),
                 qPrintable(error));

        for (const QString &name : QDir(m_sources.path()).entryList({QStringLiteral("*.m4a")}, QDir::Files))
            m_infos[name] = AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(source(name)));
        // The fixtures show something only when they hold what they are named after.
        QCOMPARE(m_infos[QStringLiteral("two.m4a")].streams, (QStringList{"audio", "audio"}));
        QCOMPARE(m_infos[QStringLiteral("video first.m4a")].streams, (QStringList{"video", "audio"}));
        QCOMPARE(m_infos[QStringLiteral("video after.m4a")].streams, (QStringList{"audio", "video"}));
        QCOMPARE(m_infos[QStringLiteral("subtitles.m4a")].streams, (QStringList{"audio", "subtitle"}));
        QCOMPARE(m_infos[QStringLiteral("cover.m4a")].streams, (QStringList{"audio", "video"}));
        QVERIFY(m_infos[QStringLiteral("cover.m4a")].hasEmbeddedCover);
        const auto edits = [&](const QString &name) {
            return MP4EditList::read(QUrl::fromLocalFile(source(name)), 1 << 20).value_or(MP4EditList::SoundEdits{});
        };
        QCOMPARE(edits(QStringLiteral("plain.m4a")).edits.value(0).mediaTime, qint64(1024));
        QCOMPARE(edits(QStringLiteral("whole frames hidden.m4a")).edits.value(0).mediaTime, qint64(1024 + 86 * 1024));
        QCOMPARE(edits(QStringLiteral("part of a frame hidden.m4a")).edits.value(0).mediaTime, qint64(1024 + 600));
        const MP4EditList::SoundEdits endsEarly = edits(QStringLiteral("ends inside a frame.m4a"));
        QCOMPARE(endsEarly.edits.value(0).segmentDuration * rate / endsEarly.movieTimeScale, qint64(4 * rate));
        QVERIFY((1024 + 4 * rate) % 1024 != 0);
        const qint64 skipped = edits(QStringLiteral("stream copy.m4a")).edits.value(0).mediaTime;
        QVERIFY2(skipped > 0 && skipped % 1024 != 0, qPrintable(QString::number(skipped)));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void holdsOneSoundTrack_data()
    {
        QTest::addColumn<QStringList>("files");
        // Whether the files are copied in one run, which their streams all being alike allows.
        QTest::addColumn<bool>("joined");
        const QString two = QStringLiteral("two.m4a");
        const QString plain = QStringLiteral("plain.m4a");
        const QString videoFirst = QStringLiteral("video first.m4a");
        QTest::newRow("two sound tracks, then one") << QStringList{two, plain} << false;
        QTest::newRow("one sound track, then two") << QStringList{plain, two} << false;
        QTest::newRow("two sound tracks in each") << QStringList{two, two} << true;
        QTest::newRow("a video before the sound") << QStringList{videoFirst, plain} << false;
        QTest::newRow("a video before the sound in each") << QStringList{videoFirst, videoFirst} << true;
        QTest::newRow("one without, then a video before the sound") << QStringList{plain, videoFirst} << false;
        QTest::newRow("a video after the sound") << QStringList{QStringLiteral("video after.m4a"), plain} << false;
        QTest::newRow("subtitles") << QStringList{plain, QStringLiteral("subtitles.m4a"), plain} << false;
        QTest::newRow("a cover picture in one") << QStringList{QStringLiteral("cover.m4a"), plain} << false;
        QTest::newRow("a cover picture in each") << QStringList{QStringLiteral("cover.m4a"), QStringLiteral("cover.m4a")} << true;
        QTest::newRow("one sound track in each") << QStringList{plain, plain} << true;
        // A start within a frame past the priming hides a few milliseconds, which a copy keeps; one
        // run places files frame on frame only when their edit lists skip as many samples.
        const QString part = QStringLiteral("part of a frame hidden.m4a");
        QTest::newRow("part of a frame past the priming") << QStringList{part, plain} << false;
        QTest::newRow("part of a frame past the priming in each") << QStringList{part, part} << true;
        QTest::newRow("a stream copy's start") << QStringList{plain, QStringLiteral("stream copy.m4a"), plain} << false;
    }

    void holdsOneSoundTrack()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, joined);
        copiesOnce(files, joined);
    }

    // ffmpeg's M4A files, whatever they were encoded from, are copied whole, in one run when their
    // edit lists skip as many samples, and the book is muxed once.
    void ordinaryFilesAreCopiedAndMuxedOnce()
    {
        const QStringList files{QStringLiteral("from wav.m4a"), QStringLiteral("from mp3.m4a"), QStringLiteral("from ogg.m4a"),
                                QStringLiteral("from flac.m4a")};
        const BuildPlanner::Plan review = BuildPlanner::plan(chapters(files), bookSettings());
        QCOMPARE(review.mode, ProcessingMode::passthrough);
        const auto start = [&](const QString &file) { return m_infos[file].edit ? m_infos[file].edit->start : 0; };
        bool sameStart = true;
        for (const QString &file : files)
            sameStart = sameStart && start(file) == start(files.first());
        copiesOnce(files, sameStart);
    }

    void endsWhereAPlayerStops_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<ProcessingMode>("mode");
        const QString ends = QStringLiteral("ends inside a frame.m4a");
        const QString plain = QStringLiteral("plain.m4a");
        QTest::newRow("re-encoded alone") << QStringList{ends} << ProcessingMode::transcode;
        QTest::newRow("re-encoded between") << QStringList{plain, ends, plain} << ProcessingMode::transcode;
        QTest::newRow("copied alone") << QStringList{ends} << ProcessingMode::passthrough;
        QTest::newRow("copied last") << QStringList{plain, ends} << ProcessingMode::passthrough;
    }

    // A file ends in the book where its edit list has a player stop, not at the end of the frame
    // that holds that point: to the sample when it is re-encoded, and where the book's own last
    // frame ends when it is copied last, after the priming that a copy keeps.
    void endsWhereAPlayerStops()
    {
        QFETCH(QStringList, files);
        QFETCH(ProcessingMode, mode);
        const QString ends = QStringLiteral("ends inside a frame.m4a");
        const qint64 played = ToolOutput::playedSamples(source(ends), rate);
        QCOMPARE(played, qint64(4 * rate));
        QList<double> lengths;
        for (const QString &file : files) {
            if (mode == ProcessingMode::transcode)
                lengths.append(double(ToolOutput::playedSamples(source(file), rate)) / rate);
            else
                lengths.append(file == ends ? double(1024 + played) / rate : copiedLength(file));
        }

        const BuildResult result = build(files, lengths, mode == ProcessingMode::transcode
                                                             ? EncodingSettings::Policy::alwaysReencode
                                                             : EncodingSettings::Policy::automatic);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(result.processingMode, mode);
        // The book's sound track ends there too.
        const std::optional<MP4TrackReader::SoundTiming> timing =
            MP4TrackReader::readSoundTiming(result.outputURL, MP4TrackReader::largestMoovRead);
        QVERIFY(timing && timing->timeScale == quint32(rate));
        qint64 samples = 0;
        for (const MP4TrackReader::SampleRun &run : timing->runs)
            samples += qint64(run.count) * run.delta;
        double total = 0;
        for (const double length : lengths)
            total += length;
        // An encoded book's track holds the encoder's priming too, which its edit list hides.
        QCOMPARE(samples - (mode == ProcessingMode::transcode ? 1024 : 0), std::llround(total * rate));
    }

    void aUnitThatDecodesShortFailsItsChapter_data()
    {
        QTest::addColumn<EncodingSettings::Policy>("policy");
        QTest::newRow("re-encoded") << EncodingSettings::Policy::alwaysReencode;
        QTest::newRow("copied") << EncodingSettings::Policy::automatic;
    }

    // A file analysed as 20 s of audio whose samples lie in another file gives none: its chapter
    // fails, naming it, rather than shrinking to nothing in a book that passes every check.
    void aUnitThatDecodesShortFailsItsChapter()
    {
        QFETCH(EncodingSettings::Policy, policy);
        const QString alias = m_dir->filePath(QStringLiteral("alias.m4a"));
        QVERIFY(ToolOutput::referToAnotherFile(source(QStringLiteral("moov first.m4a")), alias, "alis"));
        // As analysis found the file before it refused such files.
        AudioFileInfo info = m_infos[QStringLiteral("moov first.m4a")];
        info.url = QUrl::fromLocalFile(alias);
        info.filename = QStringLiteral("alias.m4a");
        info.stamp = FileStamp::of(info.url);
        m_infos[QStringLiteral("alias.m4a")] = info;
        try {
            const BuildResult result = build({QStringLiteral("plain.m4a"), QStringLiteral("alias.m4a")}, {0, 20}, policy);
            QFAIL(qPrintable(QStringLiteral("built a book of %1 s").arg(result.duration)));
        } catch (const BuildError &error) {
            QCOMPARE(error.kind(), BuildError::Kind::decodingFailed);
            QCOMPARE(error.chapterTitle(), QStringLiteral("alias.m4a"));
            QCOMPARE(error.fileName(), QStringLiteral("alias.m4a"));
        }
    }

    void aFileBuildsAtTheLengthItDecodes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<double>("quiet");
        // How much longer than what the file decodes to its analysis found it, at least.
        QTest::addColumn<double>("excess");
        const double frame = 2048.0 / rate;
        QTest::newRow("bare AAC, its length guessed") << QStringLiteral("guessed.aac") << QStringList{"-c:a", "aac", "-b:a", "96k"} << 6.0 << 1.0;
        QTest::newRow("MP3 without a header, its length guessed")
            << QStringLiteral("guessed.mp3") << QStringList{"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"} << 6.0 << 1.0;
        // ffprobe counts the encoder's delay and padding that the gapless header has a decoder drop.
        QTest::newRow("MP3 with a gapless header, its padding counted")
            << QStringLiteral("padded.mp3") << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"} << 0.0 << frame;
    }

    // A file whose analysed length is more than what it decodes to, though nothing of it is missing,
    // is built at the length it decodes to, not failed as one that fell short: ffprobe guesses the
    // length of a bare stream from its first frames' bit rate (a quiet start makes the guess far too
    // long) and counts in an MP3's padding.
    void aFileBuildsAtTheLengthItDecodes()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, codec);
        QFETCH(double, quiet);
        QFETCH(double, excess);
        QString error;
        const QStringList quietThenTone = {"-f", "lavfi", "-i", QStringLiteral("anullsrc=r=%1:cl=stereo:d=%2").arg(rate).arg(quiet),
                                           "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=%1:duration=2.3").arg(rate),
                                           "-filter_complex", quiet > 0 ? "[0][1]concat=n=2:v=0:a=1" : "[1]anull", "-ac", "2"};
        QVERIFY2(TestSupport::runFFmpeg(quietThenTone + codec + QStringList{source(file)}, &error), qPrintable(error));
        m_infos[file] = AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(source(file)));
        // The fixture shows something only when its analysed length is past what it decodes to.
        QVERIFY2(m_infos[file].duration > decodedLength(file) + excess,
                 qPrintable(QStringLiteral("analysed as %1 s, decodes to %2 s").arg(m_infos[file].duration).arg(decodedLength(file))));

        const QString plain = QStringLiteral("plain.m4a");
        const BuildResult result = build({plain, file}, {decodedLength(plain), decodedLength(file)}, EncodingSettings::Policy::alwaysReencode);
        QCOMPARE(result.processingMode, ProcessingMode::transcode);
    }

    void playsWhatThePlayerPlays_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<ProcessingMode>("mode");
        // The file the plan names as the reason for re-encoding.
        QTest::addColumn<QString>("reason");
        const QString plain = QStringLiteral("plain.m4a");
        const QString whole = QStringLiteral("whole frames hidden.m4a");
        QTest::newRow("whole frames hidden, first") << QStringList{whole, plain} << ProcessingMode::hybrid << whole;
        QTest::newRow("whole frames hidden, between") << QStringList{plain, whole, plain} << ProcessingMode::hybrid << whole;
        QTest::newRow("alone") << QStringList{whole} << ProcessingMode::transcode << whole;
    }

    void playsWhatThePlayerPlays()
    {
        QFETCH(QStringList, files);
        QFETCH(ProcessingMode, mode);
        QFETCH(QString, reason);
        QList<double> lengths;
        for (const QString &file : files) {
            const bool copied = mode == ProcessingMode::hybrid && file == QStringLiteral("plain.m4a");
            lengths.append(copied ? copiedLength(file) : mode == ProcessingMode::hybrid ? encodedLength(file) : decodedLength(file));
        }
        // The plan the review shows, from the analysed chapters alone.
        const BuildPlanner::Plan review = BuildPlanner::plan(chapters(files), bookSettings());
        QCOMPARE(review.mode, mode);
        QVERIFY(review.reason == BuildPlanner::Reason{BuildPlanner::Reason::HiddenAudio{reason}});
        const LogTail log;

        const BuildResult result = build(files, lengths);
        if (QTest::currentTestFailed())
            return;
        // The build plans the same, for the same reason.
        const QString logged = logSince(log);
        QVERIFY2(logged.contains(QStringLiteral("Processing mode: %1 (hiddenAudio(fileName: \"%2\"))")
                                     .arg(mode == ProcessingMode::hybrid ? QStringLiteral("hybrid") : QStringLiteral("transcode"), reason)),
                 qPrintable(logged));
        // None of the hidden tone, which is loud, reaches the book.
        const QList<float> samples = decoded(result.outputURL.toLocalFile());
        double start = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files[i].contains(QStringLiteral("hidden"))) {
                const double peak = largest(samples, qsizetype(start * rate), qsizetype((start + lengths[i]) * rate));
                QVERIFY2(peak < 0.4, qPrintable(QStringLiteral("%1 at its loudest").arg(peak)));
            }
            start += lengths[i];
        }
        QCOMPARE(result.processingMode, mode);
    }
};

QTEST_GUILESS_MAIN(M4BBuilderSourcesTest)
#include "M4BBuilderSourcesTest.moc"

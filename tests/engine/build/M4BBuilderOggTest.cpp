#include "TestSupport.h"
#include "ToolOutput.h"

#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

Q_DECLARE_METATYPE(ProcessingMode)

// Books of Ogg files built by the real engine in every mode, short enough for one encoder and long
// enough to be encoded in stretches. An Ogg stream's pages place its samples by their granule
// positions, and the first page of a stream copied from the middle of another places a few thousand
// of its samples before the start, which a player drops: each chapter holds what a player plays,
// and its mark falls where that ends.
namespace {

// Pink noise, as speech and music keep changing the blocks a Vorbis encoder chooses.
QStringList noise(double seconds, int rate, int channels)
{
    return {"-f", "lavfi", "-i",
            QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=%1:duration=%2").arg(rate).arg(seconds), "-ac",
            QString::number(channels)};
}

// The samples ffmpeg gives of the file at `rate` when it times the stream by its granule positions,
// as a player does: read from an input seek to its start.
qint64 playedSamples(const QString &path, int rate)
{
    return ToolOutput::run(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "0", "-i", "file:" + path, "-map", "0:a:0",
                                                      "-ac", "1", "-ar", QString::number(rate), "-f", "f32le", "-"})
               .size()
        / 4;
}

// The samples ffmpeg gives of the file reading it from its first byte, without a seek.
qint64 decodedFromTheStart(const QString &path, int rate)
{
    return ToolOutput::run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-ac", "1",
                                                      "-ar", QString::number(rate), "-f", "f32le", "-"})
               .size()
        / 4;
}

// The granule position of the last page: where a player ends the stream, in samples at its own rate.
qint64 lastGranule(const QString &path)
{
    const QByteArray bytes = TestSupport::fileContents(path);
    const qsizetype page = bytes.lastIndexOf("OggS");
    return page >= 0 && page + 14 <= bytes.size() ? qFromLittleEndian<qint64>(bytes.constData() + page + 6) : -1;
}

} // namespace

class M4BBuilderOggTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString source(const QString &name) const { return m_sources.filePath(name); }

    // The run that makes `name` of `seconds` of noise, and the one that makes `name` with "cut"
    // before it from that: a stream copy of it from five seconds in, as a tool that cuts a file
    // without re-encoding it writes.
    std::pair<QStringList, QStringList> make(const QString &name, double seconds, int rate, int channels,
                                             const QStringList &codec) const
    {
        return {noise(seconds + 5, rate, channels) + codec + QStringList{source(name)},
                {"-ss", "5", "-i", source(name), "-c", "copy", source(QStringLiteral("cut ") + name)}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        // With the second chapter's 30 s, books on both sides of the length from which a book is
        // encoded in stretches, four minutes; the first join falls inside the long files.
        QList<QStringList> files = {{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-ac", "2",
                                     "-c:a", "aac", "-b:a", "96k", source(QStringLiteral("plain.m4a"))}};
        QList<QStringList> cuts;
        for (const auto &[length, seconds] : {std::pair{QStringLiteral("short"), 20.0}, std::pair{QStringLiteral("long"), 215.0}}) {
            for (const auto &[encoded, cut] : {make(length + QStringLiteral(" vorbis.ogg"), seconds, 44100, 2, {"-c:a", "libvorbis"}),
                                               make(length + QStringLiteral(" flac.oga"), seconds, 44100, 2, {"-c:a", "flac"}),
                                               make(length + QStringLiteral(" opus.opus"), seconds, 48000, 2,
                                                    {"-c:a", "libopus", "-b:a", "64k"}),
                                               make(length + QStringLiteral(" speex.spx"), seconds, 32000, 1, {"-c:a", "libspeex"})}) {
                files.append(encoded);
                cuts.append(cut);
            }
        }
        QString error;
        QVERIFY2(TestSupport::runFFmpegAll(files, &error), qPrintable(error));
        QVERIFY2(TestSupport::runFFmpegAll(cuts, &error), qPrintable(error));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { QVERIFY(TestSupport::childProcesses().isEmpty()); }

    // The cut Vorbis stream is the one whose counts ffmpeg gave two ways: 39,572 samples apart in
    // this fixture, which failed every book in stretches as a file that changed.
    void aStreamCopiedCutStartsBeforeItsFirstPage()
    {
        const QString cut = source(QStringLiteral("cut long vorbis.ogg"));
        QCOMPARE(playedSamples(cut, 44100), lastGranule(cut));
        QVERIFY(decodedFromTheStart(cut, 44100) > lastGranule(cut) + 1024);
    }

    void buildsAsAPlayerPlays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rate");
        QTest::addColumn<ProcessingMode>("mode");
        // What the book holds of the file less its last granule: the Opus pre-skip, which the granules
        // count; -1 where the decoder gives more than the granules place, as ffmpeg and GStreamer
        // decode it: a FLAC stream copied from the middle of another keeps the samples of its first
        // frames that its first page places before the start, and Speex its last frame whole.
        QTest::addColumn<qint64>("granuleLess");
        const struct
        {
            const char *name;
            QString file;
            bool cut;
            int rate;
            qint64 granuleLess;
        } kinds[] = {
            {"Vorbis", QStringLiteral("vorbis.ogg"), false, 44100, 0},
            {"Vorbis, a stream-copied cut", QStringLiteral("vorbis.ogg"), true, 44100, 0},
            {"FLAC in Ogg", QStringLiteral("flac.oga"), false, 44100, 0},
            {"FLAC in Ogg, a stream-copied cut", QStringLiteral("flac.oga"), true, 44100, -1},
            {"Opus at the book's rate", QStringLiteral("opus.opus"), false, 48000, 312},
            {"Opus, a stream-copied cut", QStringLiteral("opus.opus"), true, 48000, 312},
            {"Speex, a stream-copied cut", QStringLiteral("speex.spx"), true, 32000, -1},
        };
        const auto file = [](const auto &kind, const char *length) {
            return (kind.cut ? QStringLiteral("cut ") : QString()) + QLatin1String(length) + u' ' + kind.file;
        };
        for (const auto &kind : kinds) {
            QTest::addRow("%s, one encoder", kind.name)
                << file(kind, "short") << kind.rate << ProcessingMode::transcode << kind.granuleLess;
            QTest::addRow("%s, in stretches", kind.name)
                << file(kind, "long") << kind.rate << ProcessingMode::transcode << kind.granuleLess;
            QTest::addRow("%s, re-encoded on its own", kind.name)
                << file(kind, "short") << kind.rate << ProcessingMode::hybrid << kind.granuleLess;
        }
    }

    // A book of the Ogg file and a second chapter: the Ogg chapter is as long as what a player plays
    // of it (encoded on its own, its encoder's frames), and the second mark falls where it ends.
    void buildsAsAPlayerPlays()
    {
        QFETCH(QString, file);
        QFETCH(int, rate);
        QFETCH(ProcessingMode, mode);
        QFETCH(qint64, granuleLess);
        const QString plain = source(QStringLiteral("plain.m4a"));
        const FFmpegTools tools = TestSupport::tools();
        Audiobook book;
        book.metadata.title = QStringLiteral("Ogg");
        book.metadata.author = QStringLiteral("Ann Author");
        for (const QString &path : {source(file), plain})
            book.chapters.append(TestSupport::readyChapter(AudioAnalyzer(tools).analyze(QUrl::fromLocalFile(path)),
                                                           QFileInfo(path).fileName()));
        EncodingSettings settings;
        settings.policy = mode == ProcessingMode::transcode ? EncodingSettings::Policy::alwaysReencode
                                                            : EncodingSettings::Policy::automatic;
        // A hybrid book takes the copied file's rate.
        settings.sampleRate = mode == ProcessingMode::hybrid ? 44100 : rate;
        const QUrl out = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("out")));
        QVERIFY(QDir().mkpath(out.toLocalFile()));
        const BuildResult result = M4BBuilder(tools, QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("work"))))
                                       .build(book, settings, out, {});
        QCOMPARE(result.processingMode, mode);
        QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));

        const qint64 played = playedSamples(source(file), settings.sampleRate);
        if (granuleLess >= 0 && settings.sampleRate == rate)
            QCOMPARE(played, lastGranule(source(file)) - granuleLess);
        // Encoded on its own, a chapter holds its encoder's priming and its last frame whole.
        const qint64 held = mode == ProcessingMode::hybrid ? ((played + 1023) / 1024 + 1) * 1024 : played;
        const QJsonArray marks = QJsonDocument::fromJson(ToolOutput::run(QStringLiteral("ffprobe"),
                                                                         {"-v", "error", "-print_format", "json",
                                                                          "-show_chapters", "file:" + result.outputURL.toLocalFile()}))
                                     .object()[QStringLiteral("chapters")]
                                     .toArray();
        QCOMPARE(marks.size(), 2);
        const double oggLength = double(held) / settings.sampleRate;
        // The mark lies on the whole millisecond, which the book's time scale may hold only to a sample.
        const double mark = marks[1][QStringLiteral("start_time")].toString().toDouble();
        QVERIFY2(std::abs(mark - std::round(oggLength * 1000) / 1000) < 1.0 / settings.sampleRate,
                 qPrintable(QStringLiteral("a mark at %1 s after %2 s").arg(mark, 0, 'f', 6).arg(oggLength, 0, 'f', 6)));
        const double plainLength = mode == ProcessingMode::hybrid
            ? double(ToolOutput::audioPackets(plain) * 1024) / 44100
            : double(ToolOutput::decodedPlayedSamples(plain, settings.sampleRate)) / settings.sampleRate;
        // The second file, resampled to a book of another rate, may decode a few samples longer
        // through the reader than through this plain decoding.
        QVERIFY2(std::abs(result.duration - (oggLength + plainLength)) < (settings.sampleRate == 44100 ? 1e-6 : 1e-3),
                 qPrintable(QStringLiteral("%1 s, expected %2 s").arg(result.duration).arg(oggLength + plainLength)));
    }
};

// Every row builds a real book: under load the table as a whole takes longer than the five minutes
// Qt Test gives one test function by default.
int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QCoreApplication application(argc, argv);
    M4BBuilderOggTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "M4BBuilderOggTest.moc"

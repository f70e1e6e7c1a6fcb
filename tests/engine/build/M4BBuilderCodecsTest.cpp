#include "TestSupport.h"
#include "ToolOutput.h"

#include "build/M4BBuilder.h"
#include "tools/AudioAnalyzer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Books built by the real engine from ordinary files of many encoders, containers and rates, each
// of which decodes to a little less than its container states by design (a decoder's delay, a last
// frame counted whole, a length kept in milliseconds): every one builds.
namespace {

constexpr int bookRate = 44100;

QStringList sine(double seconds, int rate)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
            "-ac", "2"};
}

// The files of the table: a row's name, the file's name, its rate and the encoder's arguments.
struct OrdinaryFile
{
    const char *row;
    const char *name;
    int rate;
    QStringList codec;
};

QList<OrdinaryFile> ordinaryFiles()
{
    return {
        {"WMA 1 at 22.05 kHz", "wma1-22050.wma", 22050, {"-c:a", "wmav1"}},
        {"WMA 1 at 32 kHz", "wma1-32000.wma", 32000, {"-c:a", "wmav1"}},
        {"WMA 1 at 44.1 kHz", "wma1-44100.wma", 44100, {"-c:a", "wmav1"}},
        {"WMA 1 at 48 kHz", "wma1-48000.wma", 48000, {"-c:a", "wmav1"}},
        {"WMA 2 at 22.05 kHz", "wma2-22050.wma", 22050, {"-c:a", "wmav2", "-b:a", "64k"}},
        {"WMA 2 at 32 kHz", "wma2-32000.wma", 32000, {"-c:a", "wmav2", "-b:a", "64k"}},
        {"WMA 2 at 44.1 kHz", "wma2-44100.wma", 44100, {"-c:a", "wmav2", "-b:a", "64k"}},
        {"WMA 2 at 48 kHz", "wma2-48000.wma", 48000, {"-c:a", "wmav2", "-b:a", "64k"}},
        {"WMA 2 in Matroska", "wma2.mka", 48000, {"-c:a", "wmav2", "-b:a", "64k"}},
        {"MP3 with a gapless header", "gapless.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"MP3 without a gapless header", "bare.mp3", 44100, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}},
        {"Opus", "opus.opus", 48000, {"-c:a", "libopus"}},
        {"Opus in WebM", "opus.webm", 48000, {"-c:a", "libopus"}},
        {"Vorbis", "vorbis.ogg", 44100, {"-c:a", "libvorbis"}},
        {"Vorbis at 48 kHz", "vorbis-48000.ogg", 48000, {"-c:a", "libvorbis"}},
        {"Vorbis in WebM", "vorbis.webm", 44100, {"-c:a", "libvorbis"}},
        {"FLAC", "flac.flac", 44100, {"-c:a", "flac"}},
        {"FLAC in Matroska", "flac.mka", 44100, {"-c:a", "flac"}},
        {"ALAC", "alac.m4a", 44100, {"-c:a", "alac"}},
        {"ALAC in CAF", "alac.caf", 44100, {"-c:a", "alac"}},
        {"AAC in Matroska", "aac.mka", 44100, {"-c:a", "aac"}},
        {"AC-3", "ac3.ac3", 48000, {"-c:a", "ac3"}},
        {"MP2", "mp2.mp2", 44100, {"-c:a", "mp2"}},
        {"WavPack", "wavpack.wv", 44100, {"-c:a", "wavpack"}},
        {"TTA", "tta.tta", 44100, {"-c:a", "tta"}},
        {"WAV", "wav.wav", 44100, {"-c:a", "pcm_s16le"}},
        {"AIFF", "aiff.aiff", 44100, {"-c:a", "pcm_s16be"}},
        {"ADTS AAC", "adts.aac", 44100, {"-c:a", "aac"}},
        {"CAF", "pcm.caf", 44100, {"-c:a", "pcm_s16le"}},
    };
}

} // namespace

class M4BBuilderCodecsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_sources;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString source(const QString &name) const { return m_sources.filePath(name); }

    Chapter chapter(const QString &path) const
    {
        return TestSupport::readyChapter(AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(path)),
                                         QFileInfo(path).fileName());
    }

    // Builds the files, one chapter each, and gives the result.
    BuildResult build(const QStringList &paths, EncodingSettings::Policy policy)
    {
        Audiobook book;
        book.metadata.title = QStringLiteral("Lengths");
        book.metadata.author = QStringLiteral("Ann Author");
        for (const QString &path : paths)
            book.chapters.append(chapter(path));
        EncodingSettings settings;
        settings.policy = policy;
        settings.sampleRate = bookRate;
        const QUrl out = QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("out")));
        QDir().mkpath(out.toLocalFile());
        return M4BBuilder(TestSupport::tools(), QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("work"))))
            .build(book, settings, out, {});
    }

private Q_SLOTS:
    // Every row's file, made at once.
    void initTestCase()
    {
        QVERIFY(m_sources.isValid());
        QList<QStringList> runs;
        for (const OrdinaryFile &file : ordinaryFiles())
            runs.append(sine(12.3, file.rate) + file.codec + QStringList{source(QString::fromLatin1(file.name))});
        QString error;
        QVERIFY2(TestSupport::runFFmpegAll(runs, &error), qPrintable(error));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { QVERIFY(TestSupport::childProcesses().isEmpty()); }

    void everyOrdinaryFileBuilds_data()
    {
        QTest::addColumn<QString>("name");
        for (const OrdinaryFile &file : ordinaryFiles())
            QTest::newRow(file.row) << QString::fromLatin1(file.name);
    }

    // Each file in a book of its own, encoded: it builds, at the length it decodes to.
    void everyOrdinaryFileBuilds()
    {
        QFETCH(QString, name);
        const BuildResult result = build({source(name)}, EncodingSettings::Policy::alwaysReencode);
        QVERIFY2(result.verification.passed(), qPrintable(result.verification.text()));
        // An Ogg stream is read as its granules time it, which a plain decoding may not.
        if (!name.endsWith(QStringLiteral(".ogg")) && !name.endsWith(QStringLiteral(".opus")))
            QCOMPARE(result.duration, double(ToolOutput::decodedPlayedSamples(source(name), bookRate)) / bookRate);
    }

};

// Every row builds a real book: under load the table as a whole takes longer than the five minutes
// Qt Test gives one test function by default.
int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QCoreApplication application(argc, argv);
    M4BBuilderCodecsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "M4BBuilderCodecsTest.moc"

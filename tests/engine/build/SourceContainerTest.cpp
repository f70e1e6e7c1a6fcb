#include "TestSupport.h"

#include "build/BuildArguments.h"
#include "build/SourceContainer.h"
#include "tools/FFArgument.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int sampleRate = 44100;

// The samples ffmpeg decodes from the file's first audio stream, as the build's reader gives them.
qint64 decodedSamples(const QString &file, int rate)
{
    const auto result = TestSupport::tools()
                            .ffmpeg(BuildArguments::pcmReader({}, QUrl::fromLocalFile(file), rate, 1))
                            ->run({}, FFmpegProcess::StandardOutput::capture());
    return result.standardOutput.size() / 4;
}

} // namespace

class SourceContainerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sources of odd lengths in each container: where the container stores the count, it is the
    // number of samples the reader delivers, to the sample.
    void storedCountsAreWhatTheReaderDelivers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("seeksExactly");
        const QStringList mp3 = {"-c:a", "libmp3lame", "-b:a", "128k"};
        QTest::newRow("MP3 with a gapless header and an ID3 tag") << "a.mp3" << mp3 + QStringList{"-metadata", "title=T"} << true << true;
        QTest::newRow("MP3 at a variable rate, mono") << "b.mp3" << QStringList{"-ac", "1", "-c:a", "libmp3lame", "-q:a", "4"} << true << true;
        QTest::newRow("MP3 at 22.05 kHz") << "c.mp3" << QStringList{"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"} << true << true;
        QTest::newRow("MP3 without a gapless header") << "d.mp3" << mp3 + QStringList{"-write_xing", "0"} << false << true;
        QTest::newRow("FLAC") << "e.flac" << QStringList{"-c:a", "flac"} << true << true;
        QTest::newRow("AAC in MPEG-4, its priming hidden by an edit list") << "f.m4a" << QStringList{"-c:a", "aac", "-b:a", "96k"} << true << true;
        QTest::newRow("MPEG-4 with two audio streams") << "g.m4a"
                                                       << QStringList{"-map", "0:a", "-map", "0:a", "-c:a", "aac", "-b:a", "96k"}
                                                       << true << true;
        QTest::newRow("Ogg Vorbis") << "h.ogg" << QStringList{"-c:a", "libvorbis"} << false << true;
        QTest::newRow("WAV") << "i.wav" << QStringList{"-c:a", "pcm_s16le"} << false << true;
        QTest::newRow("Matroska, which keeps milliseconds") << "j.mka" << QStringList{"-c:a", "flac"} << false << false;
    }

    void storedCountsAreWhatTheReaderDelivers()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        QFETCH(bool, stored);
        QFETCH(bool, seeksExactly);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(name);
        QString error;
        QVERIFY2(TestSupport::runFFmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=3.3071"}
                                            + encoding + QStringList{file},
                                        &error),
                 qPrintable(error));
        const int rate = name == QStringLiteral("c.mp3") ? 22050 : sampleRate;
        const SourceContainer container = SourceContainer::read(QUrl::fromLocalFile(file), rate);
        QCOMPARE(container.seeksExactly, seeksExactly);
        QCOMPARE(container.storedSamples.has_value(), stored);
        if (stored)
            QCOMPARE(*container.storedSamples, decodedSamples(file, rate));
    }

    // An MPEG-4 track counted in another time scale than the book's rate, a file that is not audio
    // and one that is gone give nothing.
    void nothingWhereTheContainerDoesNotTell()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString m4a = dir.filePath(QStringLiteral("a.m4a"));
        QVERIFY(TestSupport::makeSine(m4a, 1.5, {"-c:a", "aac"}));
        QCOMPARE(SourceContainer::read(QUrl::fromLocalFile(m4a), 48000).storedSamples, std::nullopt);
        const QString text = TestSupport::fixtureFile(dir.path(), QStringLiteral("b.mp3"), "ID3 not really");
        QCOMPARE(SourceContainer::read(QUrl::fromLocalFile(text), sampleRate), SourceContainer{});
        QCOMPARE(SourceContainer::read(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.flac"))), sampleRate),
                 SourceContainer{});
    }
};

QTEST_GUILESS_MAIN(SourceContainerTest)
#include "SourceContainerTest.moc"

#include "TestSupport.h"

#include "build/BuildArguments.h"
#include "build/SourceContainer.h"
#include "tools/FFArgument.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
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

Q_DECLARE_METATYPE(SourceContainer::Kind)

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
        QTest::newRow("Ogg Vorbis, which ffmpeg may land off when it seeks") << "h.ogg" << QStringList{"-c:a", "libvorbis"} << false << false;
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

    void statesItsLengthWhereTheHeaderHoldsIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<bool>("states");
        // Whether its header gives the whole file's size.
        QTest::addColumn<bool>("sized");
        const QStringList mp3 = {"-c:a", "libmp3lame", "-b:a", "128k"};
        QTest::newRow("MP3 with a gapless header") << "a.mp3" << mp3 << true << true;
        QTest::newRow("MP3 without one, its length guessed") << "b.mp3" << mp3 + QStringList{"-write_xing", "0"} << false << false;
        QTest::newRow("ADTS AAC, its length guessed") << "c.aac" << QStringList{"-c:a", "aac"} << false << false;
        QTest::newRow("AC-3, its length guessed") << "d.ac3" << QStringList{"-c:a", "ac3"} << false << false;
        QTest::newRow("MPEG-4") << "e.m4a" << QStringList{"-c:a", "aac"} << true << true;
        QTest::newRow("MPEG-4, its index at the front") << "f.m4a" << QStringList{"-c:a", "aac", "-movflags", "+faststart"} << true << true;
        QTest::newRow("Matroska") << "g.mka" << QStringList{"-c:a", "aac"} << true << true;
        QTest::newRow("Matroska written live, with no duration") << "h.mka" << QStringList{"-c:a", "aac", "-live", "1"} << false << false;
        QTest::newRow("WebM") << "i.webm" << QStringList{"-c:a", "libopus"} << true << true;
        QTest::newRow("ASF") << "j.wma" << QStringList{"-c:a", "wmav2"} << true << true;
        QTest::newRow("CAF") << "l.caf" << QStringList{"-c:a", "alac"} << true << false;
        QTest::newRow("WavPack") << "m.wv" << QStringList{"-c:a", "wavpack"} << true << false;
        QTest::newRow("TTA") << "n.tta" << QStringList{"-c:a", "tta"} << true << false;
        QTest::newRow("WAV") << "o.wav" << QStringList{"-c:a", "pcm_s16le"} << true << false;
        QTest::newRow("AIFF") << "p.aiff" << QStringList{"-c:a", "pcm_s16be"} << true << false;
        QTest::newRow("Ogg") << "q.ogg" << QStringList{"-c:a", "libvorbis"} << true << false;
        QTest::newRow("FLAC") << "r.flac" << QStringList{"-c:a", "flac"} << true << false;
    }

    // Whether the length analysis found is the one the header states; where the header gives the
    // file's size, it is the size of the whole file but for the tags ahead of an MP3 stream, and more
    // than that of the file cut short.
    void statesItsLengthWhereTheHeaderHoldsIt()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encoding);
        QFETCH(bool, states);
        QFETCH(bool, sized);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(name);
        QString error;
        QVERIFY2(TestSupport::runFFmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=6.3"}
                                            + encoding + QStringList{file},
                                        &error),
                 qPrintable(error));
        const SourceContainer container = SourceContainer::read(QUrl::fromLocalFile(file), 44100);
        QCOMPARE(container.statesLength, states);
        QCOMPARE(container.statedBytes.has_value(), sized);
        if (!sized)
            return;
        QCOMPARE(container.bytes, QFileInfo(file).size());
        // An MP3's count leaves out the tags ahead of its stream.
        QVERIFY(*container.statedBytes <= container.bytes && *container.statedBytes > container.bytes - 1024);
        const QByteArray bytes = TestSupport::fileContents(file);
        QVERIFY(TestSupport::writeFileContents(file, bytes.left(bytes.size() / 2)));
        const SourceContainer cut = SourceContainer::read(QUrl::fromLocalFile(file), 44100);
        QCOMPARE(cut.bytes, bytes.size() / 2);
        QVERIFY(cut.statedBytes && *cut.statedBytes > cut.bytes);
    }

    // Whole files with more than their audio around it: an MPEG-4 file with a tag that a tool
    // appended, an MP3 with a picture in the tags ahead of its stream; and a WMA file that lost the
    // index after its packets, which players do without. None is taken for one cut short.
    void wholeFilesWithTagsAreWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString m4a = dir.filePath(QStringLiteral("a.m4a"));
        QVERIFY(TestSupport::makeSine(m4a, 3, {"-c:a", "aac"}));
        QVERIFY(TestSupport::writeFileContents(m4a, TestSupport::fileContents(m4a) + "TAG" + QByteArray(125, 'x')));
        const QString cover = dir.filePath(QStringLiteral("cover.png"));
        QVERIFY(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=640x640", "-frames:v", "1", cover}));
        const QString mp3 = dir.filePath(QStringLiteral("b.mp3"));
        QVERIFY(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "sine=duration=3", "-i", cover, "-map", "0", "-map", "1",
                                        "-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3", mp3}));
        // A WMA file whose properties count an index after its packets that it no longer holds.
        const QString wma = dir.filePath(QStringLiteral("c.wma"));
        QVERIFY(TestSupport::makeSine(wma, 3, {"-c:a", "wmav2"}));
        QByteArray bytes = TestSupport::fileContents(wma);
        const qsizetype properties = bytes.indexOf(QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365"));
        QVERIFY(properties > 0);
        // The object's header, then the file's id, then its size.
        const qsizetype size = properties + 24 + 16;
        QCOMPARE(qFromLittleEndian<quint64>(bytes.constData() + size), quint64(bytes.size()));
        qToLittleEndian<quint64>(quint64(bytes.size() + 4096), bytes.data() + size);
        QVERIFY(TestSupport::writeFileContents(wma, bytes));
        for (const QString &file : {m4a, mp3, wma}) {
            const SourceContainer container = SourceContainer::read(QUrl::fromLocalFile(file), 44100);
            QVERIFY2(container.statedBytes && *container.statedBytes <= container.bytes, qPrintable(file));
        }
    }

    // The same ASF file, its properties marked as those of a broadcast, whose play duration means
    // nothing: it states no length.
    void aBroadcastStatesNoLength()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("a.wma"));
        QVERIFY(TestSupport::makeSine(file, 3, {"-c:a", "wmav2"}));
        QVERIFY(SourceContainer::read(QUrl::fromLocalFile(file), 44100).statesLength);
        QByteArray bytes = TestSupport::fileContents(file);
        const QByteArray properties = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
        const qsizetype at = bytes.indexOf(properties);
        QVERIFY(at > 0);
        // The object's header, the file's id, then six eight-byte fields before the flags.
        bytes[at + 24 + 16 + 48] = char(bytes[at + 24 + 16 + 48] | 1);
        QVERIFY(TestSupport::writeFileContents(file, bytes));
        const SourceContainer broadcast = SourceContainer::read(QUrl::fromLocalFile(file), 44100);
        QCOMPARE(broadcast.kind, SourceContainer::Kind::asf);
        QVERIFY(!broadcast.statesLength);
    }

    // What a decoder gives less than the container states, by design: a WMA decoder's first frame,
    // Opus's pre-skip as its header gives it, a frame of the codec, and the milliseconds of Matroska
    // and ASF lengths.
    void shortfallByDesign_data()
    {
        QTest::addColumn<SourceContainer::Kind>("kind");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("preSkip");
        QTest::addColumn<qint64>("samples");
        using Kind = SourceContainer::Kind;
        QTest::newRow("WMA 2 at 48 kHz") << Kind::asf << "wmav2" << 48000 << qint64(-1) << qint64(1 + 2048 + 48);
        QTest::newRow("WMA 2 at 32 kHz") << Kind::asf << "wmav2" << 32000 << qint64(-1) << qint64(1 + 2048 + 32);
        QTest::newRow("WMA 1 at 32 kHz") << Kind::asf << "wmav1" << 32000 << qint64(-1) << qint64(1 + 1024 + 32);
        QTest::newRow("WMA 2 at 22.05 kHz") << Kind::asf << "wmav2" << 22050 << qint64(-1) << qint64(1 + 1024 + 23);
        QTest::newRow("Opus in Ogg") << Kind::ogg << "opus" << 48000 << qint64(312) << qint64(1 + 312);
        QTest::newRow("Opus in Matroska") << Kind::matroska << "opus" << 48000 << qint64(-1) << qint64(1 + 3840 + 96);
        QTest::newRow("ALAC in CAF") << Kind::caf << "alac" << 44100 << qint64(-1) << qint64(1 + 4096);
        QTest::newRow("AAC in Matroska") << Kind::matroska << "aac" << 44100 << qint64(-1) << qint64(1 + 2048 + 89);
        QTest::newRow("WAV") << Kind::wav << "pcm_s16le" << 44100 << qint64(-1) << qint64(1);
        QTest::newRow("a codec of its own") << Kind::mpeg4 << "unheard" << 44100 << qint64(-1) << qint64(1 + 2048);
    }

    void shortfallByDesign()
    {
        QFETCH(SourceContainer::Kind, kind);
        QFETCH(QString, codec);
        QFETCH(int, rate);
        QFETCH(qint64, preSkip);
        QFETCH(qint64, samples);
        SourceContainer container;
        container.kind = kind;
        if (preSkip >= 0)
            container.preSkip = preSkip;
        QCOMPARE(container.shortfallByDesign(codec, rate), samples);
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

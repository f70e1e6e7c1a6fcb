/*
 * Checks that CoverlessCopy gives a copy of an audio file that reads the same to ffprobe and
 * ffmpeg but holds no embedded picture. A plan made from the open source says what to leave out,
 * and make() or shared() turns it into an open descriptor. The copy has no name, so it is read
 * back through /proc/self/fd while that descriptor stays open. The fixtures are made for each
 * container format in one temporary folder, and the files are then compared by streams, tags and
 * audio checksum.
 */
#include "PictureFixtures.h"
#include "TestSupport.h"

#include "base/SourceFile.h"
#include "tools/CoverlessCopy.h"
#include "tools/FFArgument.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>

using PictureFixtures::Kind;

Q_DECLARE_METATYPE(PictureFixtures::Kind)

namespace {

// What a tool sees of a file: its streams and format, and the packets of its first audio stream.
struct Seen
{
    QJsonArray streams;
    QJsonObject format;
    // The checksum that ffmpeg prints for the packets, not the packets themselves.
    QByteArray audioPackets;
};

Seen seen(const SourceFile &source)
{
    // Read as it is, pictures and all.
    const FFmpegTools tools = TestSupport::tools().withLargestPicture(FFmpegProcess::everyPicture);
    const QString name = FFArgument::path(source.url());
    // Start and duration are asked for in the stream's own time units, as whole numbers, so a
    // small shift in timing is not rounded away.
    const QByteArray json = tools.ffprobe({"-show_entries",
                                           "stream=codec_type,codec_name,sample_rate,channels,start_pts,duration_ts:"
                                           "stream_tags:stream_disposition=attached_pic:format=duration:format_tags",
                                           "-of", "json", name},
                                          source)
                                ->run()
                                .standardOutput;
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    // The audio is copied undecoded into the checksum and the pictures are not mapped, so the
    // result can be equal with and without them.
    const QByteArray packets = tools.ffmpeg({"-i", name, "-map", "0:a", "-c", "copy", "-f", "md5", "pipe:1"}, source)
                                   ->run()
                                   .standardOutput;
    return Seen{document.value("streams").toArray(), document.value("format").toObject(), packets};
}

// Keeps the order and full description of the audio streams, which is what the copy is expected to
// show.
QJsonArray audioStreams(const QJsonArray &streams)
{
    QJsonArray audio;
    for (const QJsonValue &stream : streams) {
        if (stream.toObject().value("codec_type") == QStringLiteral("audio"))
            audio.append(stream);
    }
    return audio;
}

} // namespace

class CoverlessCopyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Opens the folder `name`, made when missing, for the copies to go in.
    std::function<FileDescriptor()> folder(const QString &name) const
    {
        // Captures the path by value, so the function can be kept and called later. mkpath also
        // succeeds when the folder exists, O_DIRECTORY refuses anything that is not a folder, and
        // O_CLOEXEC keeps the descriptor out of the tools started meanwhile.
        return [at = path(name)] {
            QDir().mkpath(at);
            return FileDescriptor(::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void aCopyReadsAsTheFileWithoutItsPictures_data()
    {
        QTest::addColumn<Kind>("kind");
        for (const Kind kind : PictureFixtures::kinds)
            QTest::newRow(PictureFixtures::name(kind)) << kind;
    }

    // The copy's demuxer finds the same audio stream, the same tags and the same packets, and no
    // picture; the pictures' bytes take no room in it.
    void aCopyReadsAsTheFileWithoutItsPictures()
    {
        QFETCH(Kind, kind);
        constexpr qint64 padding = 1 << 20;
        const QString file = path(QStringLiteral("pictured.") + PictureFixtures::extension(kind));
        QString error;
        QVERIFY2(PictureFixtures::make(TestSupport::tools(), kind, file, 3, padding, 2, &error), qPrintable(error));
        const SourceFile source = SourceFile::open(QUrl::fromLocalFile(file));

        const CoverlessPlan plan = CoverlessCopy::plan(source);
        QVERIFY(plan.picture);
        // The plan has to cover at least 2 × 1 MiB = 2 097 152 bytes, so the padding of both
        // pictures, and less than 3 145 728, so not much beyond them.
        QVERIFY2(plan.pictureBytes >= 2 * padding && plan.pictureBytes < 3 * padding,
                 qPrintable(QString::number(plan.pictureBytes)));
        const FileDescriptor copy = CoverlessCopy::make(source, plan, folder(QStringLiteral("copies")));
        // Opens the copy through its descriptor, since no path leads to it; `copy` has to stay
        // alive until this is done.
        const SourceFile copied = SourceFile::open(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(copy.get())));

        const Seen whole = seen(source);
        const Seen without = seen(copied);
        // More than one stream means that ffprobe sees a picture in the source. Otherwise the
        // comparison below would hold with nothing left out.
        QVERIFY2(whole.streams.size() > 1, QJsonDocument(whole.streams).toJson().constData());
        QCOMPARE(without.streams, audioStreams(whole.streams));
        QCOMPARE(without.format, whole.format);
        // Two empty checksums would compare equal and prove nothing.
        QVERIFY(!whole.audioPackets.isEmpty());
        QCOMPARE(without.audioPackets, whole.audioPackets);
        // Counts the space taken on disk, not the length: a copy can be as long as its source and
        // still have holes where the pictures were.
        QVERIFY2(PictureFixtures::allocatedBytes(QStringLiteral("/proc/self/fd/%1").arg(copy.get())) < padding,
                 "the pictures take room in the copy");
        // Nothing is left in the folder: the copy has no name.
        QCOMPARE(QDir(path(QStringLiteral("copies"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // A copy holds no picture left to leave out.
        QCOMPARE(CoverlessCopy::plan(copied).pictureBytes, 0);
    }

    // Runs that read one file at the same time, as the stretches of a transcode do, read one copy;
    // another file has its own.
    void runsReadingOneFileAtOnceShareOneCopy()
    {
        QString error;
        for (const QString &name : {QStringLiteral("one.m4a"), QStringLiteral("other.m4a")})
            QVERIFY2(PictureFixtures::make(TestSupport::tools(), Kind::m4aUserData, path(name), 1, 64 << 10, 1, &error),
                     qPrintable(error));
        const SourceFile first = SourceFile::open(QUrl::fromLocalFile(path(QStringLiteral("one.m4a"))));
        // Opened a second time on purpose: sharing has to go by the file itself, not by the
        // SourceFile object.
        const SourceFile second = SourceFile::open(QUrl::fromLocalFile(path(QStringLiteral("one.m4a"))));
        const SourceFile other = SourceFile::open(QUrl::fromLocalFile(path(QStringLiteral("other.m4a"))));
        const std::function<FileDescriptor()> copies = folder(QStringLiteral("copies"));
        // Holding this pointer keeps the copy in use while the next call asks for it.
        const std::shared_ptr<const FileDescriptor> copy = CoverlessCopy::shared(first, CoverlessCopy::plan(first), copies);
        // Compares pointers, so an equal but separate copy would fail.
        QCOMPARE(CoverlessCopy::shared(second, CoverlessCopy::plan(second), copies), copy);
        // The other file is made with the same settings, so likeness alone must not lead to
        // sharing.
        QVERIFY(CoverlessCopy::shared(other, CoverlessCopy::plan(other), copies) != copy);
    }

    void anOrdinaryFileNeedsNoCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("M4A") << "plain.m4a" << QStringList{"-c:a", "aac"};
        QTest::newRow("MP3 with ID3v2 tags") << "plain.mp3" << QStringList{"-c:a", "libmp3lame", "-metadata", "title=Plain"};
        QTest::newRow("FLAC") << "plain.flac" << QStringList{"-c:a", "flac", "-metadata", "title=Plain"};
        QTest::newRow("Matroska") << "plain.mka" << QStringList{"-c:a", "libopus"};
        QTest::newRow("Ogg Vorbis") << "plain.ogg" << QStringList{"-c:a", "libvorbis", "-metadata", "title=Plain"};
        QTest::newRow("Opus") << "plain.opus" << QStringList{"-c:a", "libopus"};
        // ffmpeg writes no ID3v2 tag into AIFF unless told to.
        QTest::newRow("AIFF with ID3v2 tags") << "plain.aiff" << QStringList{"-write_id3v2", "1", "-metadata", "title=Plain"};
        QTest::newRow("WAV") << "plain.wav" << QStringList{"-c:a", "pcm_s16le"};
    }

    void anOrdinaryFileNeedsNoCopy()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QString error;
        QVERIFY2(TestSupport::makeSine(path(name), 1, arguments, &error), qPrintable(error));
        const CoverlessPlan plan = CoverlessCopy::plan(SourceFile::open(QUrl::fromLocalFile(path(name))));
        // A default plan means that no picture was found and there are no bytes to leave out.
        QCOMPARE(plan, CoverlessPlan());
    }

    // Headers that run past their file or their parent leave nothing to copy past the file's end.
    void aPictureCutShortIsLeftOutUpToTheFileEnd_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("M4A") << Kind::m4aUserData;
        QTest::newRow("MP3") << Kind::mp3v23;
        QTest::newRow("FLAC") << Kind::flac;
        QTest::newRow("Matroska") << Kind::mka;
    }

    void aPictureCutShortIsLeftOutUpToTheFileEnd()
    {
        QFETCH(Kind, kind);
        const QString file = path(QStringLiteral("cut.") + PictureFixtures::extension(kind));
        QString error;
        QVERIFY2(PictureFixtures::make(TestSupport::tools(), kind, file, 1, 1 << 20, 1, &error), qPrintable(error));
        const QByteArray bytes = TestSupport::fileContents(file);
        const qsizetype png = bytes.indexOf(PictureFixtures::png());
        // The result is -1 when the picture is not stored as it is; 0 would mean that no container
        // stands before it.
        QVERIFY(png > 0);
        // The file now ends 4096 bytes into the picture, while its headers still claim more than 1
        // MiB. With the picture at 10 000, the file is 14 096 bytes long.
        QVERIFY(TestSupport::writeFileContents(file, bytes.first(png + 4096)));
        const SourceFile source = SourceFile::open(QUrl::fromLocalFile(file));
        const CoverlessPlan plan = CoverlessCopy::plan(source);
        const FileDescriptor copy = CoverlessCopy::make(source, plan, folder(QStringLiteral("copies")));
        // The copy must end where the cut file ends; a plan that trusted the headers' lengths
        // would reach past that point.
        QCOMPARE(qint64(::lseek(copy.get(), 0, SEEK_END)), qint64(png + 4096));
    }
};

QTEST_GUILESS_MAIN(CoverlessCopyTest)
#include "CoverlessCopyTest.moc"

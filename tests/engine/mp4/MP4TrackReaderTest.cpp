/*
 * Checks what is read from the tracks of an MP4 file: the chapter track's language and sample
 * count, the number of sound samples, and the runs of sample durations. Most cases build a small
 * file from atoms, write it to the shared folder and read it back by its URL; the last one has
 * FFmpeg encode a real file. An empty result means that the file has no answer or its moov exceeds
 * the limit, while broken data throws MalformedAtom.
 */
#include "FixtureFolder.h"
#include "MP4TrackFixtures.h"
#include "TestSupport.h"

#include "mp4/MP4TrackReader.h"

#include <QTemporaryDir>
#include <QTest>

using namespace MP4TrackReader;
using namespace MP4TrackFixtures;
using MP4Atoms::MalformedAtom;
using TestSupport::be32;
using TestSupport::mp4Atom;

// The optional types serve as column types, so a row can expect no result.
Q_DECLARE_METATYPE(std::optional<ChapterTrack>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class MP4TrackReaderTest : public QObject
{
    Q_OBJECT

private:
    FixtureFolder m_directory;

private Q_SLOTS:
    void readChapterTrack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<ChapterTrack>>("expected");
        QTest::addColumn<bool>("malformed");
        Track english = text;
        english.language = 0x15C7;
        Track timed = english;
        // Two runs, 3 samples of 1000 units and 2 of 500, which make 5 samples in all.
        timed.sampleTable = mp4Atom("stts", be32(0) + be32(2) + be32(3) + be32(1000) + be32(2) + be32(500));
        Track overlong = english;
        // The table claims three runs but holds only one.
        overlong.sampleTable = mp4Atom("stts", be32(0) + be32(3) + be32(3) + be32(1000));
        Track noTable = english;
        // A sample-to-chunk table without entries gives no sample count, so neither way of
        // counting is left.
        noTable.sampleTable = mp4Atom("stsc", be32(0) + be32(0));
        Track unreferenced = audio;
        // The audio track names its chapter track by id; 0 leaves the reference out, and the 9
        // below matches no track in the book.
        unreferenced.chapterReference = 0;
        Track dangling = audio;
        dangling.chapterReference = 9;
        QTest::newRow("sample sizes") << book({audio, english}) << std::optional(ChapterTrack{"eng", 3}) << false;
        QTest::newRow("chapter track first") << book({english, audio}) << std::optional(ChapterTrack{"eng", 3}) << false;
        QTest::newRow("time-to-sample total") << book({audio, timed}) << std::optional(ChapterTrack{"eng", 5}) << false;
        // The text track is still there, so its kind alone does not make it the chapter track.
        QTest::newRow("no reference") << book({unreferenced, english}) << std::optional<ChapterTrack>() << false;
        QTest::newRow("reference to no track") << book({dangling, english}) << std::optional<ChapterTrack>() << false;
        QTest::newRow("more entries than the box holds") << book({audio, overlong}) << std::optional<ChapterTrack>{} << true;
        QTest::newRow("no sample count") << book({audio, noTable}) << std::optional<ChapterTrack>{} << true;
    }

    void readChapterTrack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<ChapterTrack>, expected);
        const QUrl url = QUrl::fromLocalFile(m_directory.file(QStringLiteral("read.m4b"), bytes));
        QFETCH(bool, malformed);
        // Malformed rows carry an empty expected value that is not compared; only the exception
        // counts.
        if (malformed) {
            QVERIFY_THROWS_EXCEPTION(MalformedAtom, MP4TrackReader::readChapterTrack(url));
            return;
        }
        QCOMPARE(MP4TrackReader::readChapterTrack(url), expected);
    }

    void readSoundSampleCount_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("largestMoov");
        QTest::addColumn<std::optional<qint64>>("expected");
        Track sound = audio;
        // The size of 0 says that each sample has its own size, but no sizes follow. The count of
        // 431 has to come from the field itself.
        sound.sampleTable = mp4Atom("stsz", be32(0) + be32(0) + be32(431));
        Track second = sound;
        second.id = 3;
        // The compact form keeps its field width, 16 bits here, where the other table has the
        // common size; the count follows in the same place.
        second.sampleTable = mp4Atom("stz2", be32(0) + be32(16) + be32(7));
        const QByteArray plain = book({text, sound, second});
        // An mvex atom announces that more samples may follow in fragments, so the 431 in the moov
        // would not be the total and no count is expected.
        const QByteArray fragmented = mp4Atom("ftyp", "M4A \0\0\0\0")
            + mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0')) + trak(sound) + mp4Atom("mvex"));
        QTest::newRow("first sound track") << plain << qint64(1 << 20) << std::optional<qint64>(431);
        QTest::newRow("compact sample sizes") << book({text, second}) << qint64(1 << 20) << std::optional<qint64>(7);
        QTest::newRow("no sound track") << book({text}) << qint64(1 << 20) << std::optional<qint64>();
        QTest::newRow("fragmented") << fragmented << qint64(1 << 20) << std::optional<qint64>();
        QTest::newRow("moov larger than allowed") << plain << qint64(100) << std::optional<qint64>();
        // The user data and metadata of the movie and its tracks, where covers lie, are never read.
        const QByteArray cover = mp4Atom("udta", mp4Atom("meta", QByteArray(4, '\0') + mp4Atom("ilst", mp4Atom("covr", QByteArray(2 << 20, '\0')))));
        QTest::newRow("a cover larger than allowed in the movie")
            << mp4Atom("ftyp", "M4A \0\0\0\0") + mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0')) + trak(sound) + cover)
            << qint64(1 << 20) << std::optional<qint64>(431);
        QByteArray coveredTrak = trak(sound);
        // Dropping the 8-byte header and wrapping the contents again gives the atom a size that
        // includes the added data.
        coveredTrak = mp4Atom("trak", coveredTrak.sliced(8) + cover + mp4Atom("meta", QByteArray(2 << 20, '\0')));
        QTest::newRow("a cover larger than allowed in the track")
            << mp4Atom("ftyp", "M4A \0\0\0\0") + mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0')) + coveredTrak)
            << qint64(1 << 20) << std::optional<qint64>(431);
    }

    void readSoundSampleCount()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, largestMoov);
        QFETCH(std::optional<qint64>, expected);
        const QUrl url = QUrl::fromLocalFile(m_directory.file(QStringLiteral("sound.m4a"), bytes));
        QCOMPARE(MP4TrackReader::readSoundSampleCount(url, largestMoov), expected);

        // Runs again for each row. Read as an atom header, the first four bytes claim a size of
        // 0xfff15080, far more than the eight bytes there are, so this is an error and not a
        // missing count.
        const QUrl adts =
            QUrl::fromLocalFile(m_directory.file(QStringLiteral("sound.aac"), QByteArray::fromHex("fff15080011ffc00")));
        QVERIFY_THROWS_EXCEPTION(MalformedAtom, MP4TrackReader::readSoundSampleCount(adts, largestMoov));
    }

    void readSoundTimingOfARealFile()
    {
        const QString path = m_directory.filePath(QStringLiteral("timed.m4a"));
        QString error;
        QVERIFY2(TestSupport::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1.3", "-c:a",
                                         "aac", "-b:a", "64k", path},
                                        &error),
                 qPrintable(error));
        const QUrl url = QUrl::fromLocalFile(path);
        const std::optional<MP4TrackReader::SoundTiming> timing = MP4TrackReader::readSoundTiming(url, 1 << 20);
        QVERIFY(timing);
        // The media time scale equals the sample rate here, so the deltas below count samples of
        // sound.
        QCOMPARE(timing->timeScale, 22050u);
        qint64 samples = 0;
        // Each run stands for `count` frames of equal length, so the counts add up to the number
        // of frames.
        for (qsizetype k = 0; k < timing->runs.size(); ++k) {
            samples += timing->runs[k].count;
            // Every frame holds 1024 samples but the last, which the edit list ends early.
            if (k + 1 < timing->runs.size())
                QCOMPARE(timing->runs[k].delta, 1024u);
        }
        // The durations and the sample count describe the same frames, so the two readers must
        // agree.
        QCOMPARE(samples, *MP4TrackReader::readSoundSampleCount(url, 1 << 20));
        // 1.3 s at 22050 are 28665 samples, which take 28 frames of 1024; frames added by the
        // encoder may raise the number.
        QVERIFY(samples >= 28);
        QVERIFY(!MP4TrackReader::readSoundTiming(url, 100));
    }
};

QTEST_GUILESS_MAIN(MP4TrackReaderTest)
#include "MP4TrackReaderTest.moc"

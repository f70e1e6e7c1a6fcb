/*
 * Checks that AAC frames are counted in an ADTS stream however it is cut into pieces. Most tests
 * join synthetic frames, feed them to a fresh counter piece by piece, and read the count and the
 * completeness at the end. Damaged streams must end incomplete and keep the count reached before
 * the damage. The last test compares the count for a really encoded tone with ffprobe's packet
 * count.
 */
#include "TestSupport.h"

#include "build/AdtsFrameCounter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An ADTS frame of `length` bytes with `blocks` raw data blocks; with a CRC the header is 9 bytes.
// A frame shorter than its header gets a whole header that claims that length.
QByteArray frame(int length, int blocks = 1, bool crc = false)
{
    // Never shorter than the header, so the writes below stay in range. The 0x55 filler cannot
    // pass for the 0xFF that starts a frame.
    QByteArray bytes(std::max(length, AdtsFrameCounter::headerLength), '\x55');
    bytes[0] = char(0xFF);
    // The high half ends the sync word and the layer bits are 0. The lowest bit is set when there
    // is no CRC, hence 0xF1 without and 0xF0 with one.
    bytes[1] = char(crc ? 0xF0 : 0xF1);
    bytes[2] = char(0x50);
    // The 13-bit length is spread over three bytes: its top 2 bits, the middle 8 and the low 3. A
    // length of 300 gives 0, 37 and 4 << 5, as 37 * 8 + 4 = 300; the largest, 8191, sets all 13
    // bits.
    bytes[3] = char(0x80 | ((length >> 11) & 0x03));
    bytes[4] = char((length >> 3) & 0xFF);
    bytes[5] = char(((length & 0x07) << 5) | 0x1F);
    // The header stores the number of blocks less one in two bits, so a frame holds 1 to 4.
    bytes[6] = char(0xFC | ((blocks - 1) & 0x03));
    return bytes;
}

AdtsFrameCounter counted(const QByteArray &stream, qsizetype piece)
{
    AdtsFrameCounter counter;
    // The last piece is cut to what is left. `piece` must be above 0 or the loop would not
    // advance, and an empty stream never reaches consume().
    for (qsizetype start = 0; start < stream.size(); start += piece)
        counter.consume(QByteArrayView(stream).sliced(start, std::min(piece, stream.size() - start)));
    return counter;
}

} // namespace

class AdtsFrameCounterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsFramesInPiecesOfAnySize_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("one frame") << frame(200) << qint64(1);
        QTest::newRow("frames of every size") << frame(7) + frame(300) + frame(8191) + frame(9) << qint64(4);
        // Raw data blocks are counted, not headers: 4 + 2 = 6 from two frames.
        QTest::newRow("several blocks in a frame") << frame(100, 4) + frame(100, 2) << qint64(6);
        QTest::newRow("with CRC") << frame(120, 1, true) + frame(90, 1, true) << qint64(2);
        QTest::newRow("empty") << QByteArray() << qint64(0);
    }

    void countsFramesInPiecesOfAnySize()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, frames);
        // Pieces of one byte split each header at all its places; the last size passes the whole
        // stream in one call.
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(1000), stream.size() + 1}) {
            const AdtsFrameCounter counter = counted(stream, std::max<qsizetype>(piece, 1));
            QCOMPARE(counter.frames(), frames);
            QVERIFY(counter.isComplete());
        }
    }

    void refusesWhatIsNotWholeAdts_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("lost sync") << frame(50) + QByteArray(50, '\0') << qint64(1);
        QTest::newRow("cut inside a frame") << frame(50) + frame(50).left(30) << qint64(1);
        QTest::newRow("cut inside a header") << frame(50) + frame(50).left(4) << qint64(1);
        // The middle frame claims six bytes, fewer than its header, so its length cannot lead to
        // the next one. The good frame after it must stay uncounted.
        QTest::newRow("length below the header") << frame(50) + frame(6) + frame(50) << qint64(1);
        QTest::newRow("layer not 0") << frame(50) + QByteArray("\xFF\xF3") + frame(50).mid(2) << qint64(1);
    }

    void refusesWhatIsNotWholeAdts()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, frames);
        // 13 does not divide the 50 bytes of a frame, so the cuts fall at different places in
        // successive frames.
        const AdtsFrameCounter counter = counted(stream, 13);
        QVERIFY(!counter.isComplete());
        QCOMPARE(counter.frames(), frames);
    }

    void agreesWithTheDemuxer()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tone.aac"));
        QString error;
        QVERIFY2(TestSupport::makeSine(path, 2.3, {"-c:a", "aac", "-f", "adts"}, &error), qPrintable(error));
        QProcess probe;
        probe.start(QDir(TestSupport::helpersDirectory()).filePath(QStringLiteral("ffprobe")),
                    {"-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
        QVERIFY(probe.waitForFinished(60000));
        const qint64 packets = probe.readAllStandardOutput().trimmed().toLongLong();
        // Also catches a probe that printed nothing, for which toLongLong() gives 0.
        QVERIFY(packets > 90);
        const AdtsFrameCounter counter = counted(TestSupport::fileContents(path), 4096);
        QVERIFY(counter.isComplete());
        QCOMPARE(counter.frames(), packets);
    }
};

QTEST_GUILESS_MAIN(AdtsFrameCounterTest)
#include "AdtsFrameCounterTest.moc"

#include "StandInTools.h"
#include "TestSupport.h"

#include "build/BookAudio.h"
#include "build/CopiedAudio.h"
#include "build/TranscodedAudio.h"
#include "model/BuildError.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace StandInTools;

namespace {

QList<double> lengthsOf(const QList<UnitRecord> &units)
{
    QList<double> lengths;
    for (const UnitRecord &unit : units)
        lengths.append(unit.length);
    return lengths;
}

QList<qint64> framesOf(const QList<UnitRecord> &units)
{
    QList<qint64> frames;
    for (const UnitRecord &unit : units)
        frames.append(unit.deliveredFrames);
    return frames;
}

} // namespace

class BookAudioTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test uses one object for all test functions and runs init() before each of them and
    // before each data row. The members are replaced there, so no script or log of one test is
    // seen by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Built on the stub tools made for m_dir. Being declared after the folder, it is destroyed
    // before the folder goes.
    std::optional<BookAudio> m_audio;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl list() const { return QUrl::fromLocalFile(path(QStringLiteral("sources.ffconcat"))); }
    QUrl book() const { return QUrl::fromLocalFile(path(QStringLiteral("book.m4b"))); }
    // A mux that the stand-in ffmpeg runs as the writer.
    BookPackager::Mux mux(const QList<UnitRecord> &units) const
    {
        return BookPackager::Mux{units, {}, {QStringLiteral("role=writer")}, book()};
    }

    void role(const QString &name, const QByteArray &body) { QVERIFY(writeRole(m_dir->path(), name, body)); }
    QList<AudioFileInfo> inputs(const QList<double> &durations) const { return StandInTools::inputs(m_dir->path(), durations); }

    // The stand-in ffprobe's answer for `file`; it leaves its arguments in "<file>.probed".
    void probe(const QString &file, const QByteArray &body)
    {
        // The echo comes before the body, so the ".probed" file shows that a probe was started
        // whatever the body then prints. Tests rely on its absence as well as on its contents.
        QVERIFY(TestSupport::writeFileContents(path(file + QStringLiteral(".probe")), "echo \"$*\" > \"$(dirname \"$0\")/" + QFile::encodeName(file) + ".probed\"\n" + body));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_audio.emplace(TestSupport::stubTools(m_dir->path(), ffmpegStub, ffprobeStub));
        // The exec turns the shell into cat under the same process id, so the number noted stays
        // that of the running writer, and all of its standard input ends up in "out".
        role(QStringLiteral("writer"), "echo $$ > \"$(dirname \"$0\")/writer.pid\"\nexec cat > \"$(dirname \"$0\")/out\"\n");
    }

    void passthroughCountsFirstAndWritesTheBookWithTheLengths()
    {
        QList<AudioFileInfo> infos = inputs({1, 1});
        // Two sample rates show that a length uses its own file's rate: 431 frames at 44100 Hz are
        // 441344 / 44100, about 10.008 s, and 2 frames at 22050 Hz are 2048 / 22050, about 0.093
        // s.
        infos[1].sampleRate = 22050;
        role(QStringLiteral("in0.mp3"), printFrames(431));
        role(QStringLiteral("in1.mp3"), printFrames(2));
        probe(QStringLiteral("in0.mp3"), "echo 431\n");
        probe(QStringLiteral("in1.mp3"), "echo 2\n");
        const QList<UnitRecord> given = TestSupport::unitRecords(infos, {"One", "Two"});
        const BookAudio::Sources sources = CopiedAudio(m_audio->tools).sources(given);
        // Every file is counted before anything streams.
        QVERIFY(QFileInfo::exists(path(QStringLiteral("in0.mp3.probed"))));
        QVERIFY(QFileInfo::exists(path(QStringLiteral("in1.mp3.probed"))));
        // The writer creates "out" as soon as it runs, so its absence shows that counting started
        // no mux.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
        const WrittenAudio result = CopiedAudio(m_audio->tools).write(sources, mux(sources.units), list());
        QCOMPARE(lengthsOf(result.units), (QList<double>{441344.0 / 44100, 2048.0 / 22050}));
        QCOMPARE(framesOf(result.units), (QList<qint64>{431, 2}));
        // The counts agreed with what was delivered, so the planned and the final records are
        // equal.
        QCOMPARE(sources.units, result.units);
        QCOMPARE(result.streamedInto, std::optional(mux(sources.units)));
        // Nothing else of the units changes.
        for (qsizetype i = 0; i < given.size(); ++i) {
            UnitRecord unit = result.units[i];
            // Only these two fields may be filled in. With both put back to their unset values,
            // the record must equal the one passed in.
            unit.deliveredFrames = UnitRecord::unknownFrames;
            unit.length = 0;
            QCOMPARE(unit, given[i]);
        }
        // A printed frame is 8 bytes here, so 431 + 2 frames make 3464 bytes: both inputs reached
        // the writer, with nothing lost or added.
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))).size(), 433 * 8);
    }

    void passthroughGivesTheFramesReallyDelivered()
    {
        // The count said 3, but the reader delivered 2: the marks were placed for 3, and the lengths
        // given back tell the builder so.
        role(QStringLiteral("in0.mp3"), printFrames(3));
        role(QStringLiteral("in1.mp3"), printFrames(2));
        probe(QStringLiteral("in0.mp3"), "echo 3\n");
        probe(QStringLiteral("in1.mp3"), "echo 3\n");
        const BookAudio::Sources sources =
            CopiedAudio(m_audio->tools).sources(TestSupport::unitRecords(inputs({1, 1}), {"One", "Two"}));
        const WrittenAudio result = CopiedAudio(m_audio->tools).write(sources, mux(sources.units), list());
        // The plan keeps the probe's 3 frames for the second unit, 3072 / 44100 or about 70 ms,
        // even after write() has run. The 2 frames delivered, about 46 ms, appear only in the
        // result, so a caller finds the shortfall by comparing the two.
        QCOMPARE(lengthsOf(sources.units), (QList<double>{3072.0 / 44100, 3072.0 / 44100}));
        QCOMPARE(framesOf(sources.units), (QList<qint64>{3, 3}));
        QCOMPARE(result.streamedInto, std::optional(mux(sources.units)));
        QCOMPARE(lengthsOf(result.units), (QList<double>{3072.0 / 44100, 2048.0 / 44100}));
        QCOMPARE(framesOf(result.units), (QList<qint64>{3, 2}));
    }

    void passthroughReadsTheStoredCountsWithoutATool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("frames");
        // The "moov" of an MPEG-4 file with a text track and a sound track of 431 samples.
        const auto trak = [](const QByteArray &handler, quint32 samples) {
            // Both payloads need eight bytes ahead of the field that matters: the handler type in
            // "hdlr" and the sample count in "stsz".
            QByteArray hdlr(8, '\0');
            hdlr += handler + QByteArray(12, '\0');
            QByteArray stsz(8, '\0');
            // The count is a four-byte big-endian number: 431 is 1af in hex and is padded to
            // 000001af before it becomes bytes. Without the padding the field would be too short.
            stsz += QByteArray::fromHex(QByteArray::number(samples, 16).rightJustified(8, '0'));
            const QByteArray stbl = TestSupport::mp4Atom("stbl", TestSupport::mp4Atom("stsz", stsz));
            return TestSupport::mp4Atom(
                "trak", TestSupport::mp4Atom("mdia", TestSupport::mp4Atom("hdlr", hdlr)
                                                         + TestSupport::mp4Atom("minf", stbl)));
        };
        // The text track comes first and has another count, so a reader that took the first track
        // it met would give 3 instead of 431.
        const QByteArray mp4 = TestSupport::mp4Atom("ftyp", "M4A \0\0\0\0")
            + TestSupport::mp4Atom("moov", trak("text", 3) + trak("soun", 431)) + TestSupport::mp4Atom("mdat");
        QTest::newRow("MPEG-4") << QStringLiteral("in0.m4a") << mp4 << qint64(431);
        // ADTS has no table that holds a total, so the frames themselves have to be walked: the
        // same eight bytes five times must give 5.
        QTest::newRow("ADTS") << QStringLiteral("in0.aac") << QByteArray::fromHex("fff15080011ffc00").repeated(5)
                              << qint64(5);
    }

    void passthroughReadsTheStoredCountsWithoutATool()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(qint64, frames);
        QVERIFY(TestSupport::writeFileContents(path(name), contents));
        role(name, printFrames(int(frames)));
        QList<AudioFileInfo> infos = {info(path(name), 1)};
        const BookAudio::Sources sources =
            CopiedAudio(m_audio->tools).sources(TestSupport::unitRecords(infos, {"One"}));
        const WrittenAudio result = CopiedAudio(m_audio->tools).write(sources, mux(sources.units), list());
        QCOMPARE(lengthsOf(result.units), QList<double>{double(frames * 1024) / 44100});
        QCOMPARE(framesOf(result.units), QList<qint64>{frames});
        // The stand-in ffprobe would have failed: there is no probe for the file.
        QVERIFY(!QFileInfo::exists(path(name + QStringLiteral(".probed"))));
    }

    void transcodeGivesTheLengthsOfTheSamplesDelivered()
    {
        // Stereo float samples at 44100 Hz are 8 bytes each: one second, then half a second and a
        // part of a sample that makes no whole one.
        role(QStringLiteral("in0.mp3"), "head -c 352800 /dev/zero\n");
        role(QStringLiteral("in1.mp3"), "head -c 176404 /dev/zero\n");
        const QUrl output = QUrl::fromLocalFile(path(QStringLiteral("audio.m4a")));
        // A book this short goes through one encoder: no mux is prepared before it is encoded.
        bool prepared = false;
        const StretchedTranscode::Into into = [&](const QList<UnitRecord> &units) {
            prepared = true;
            return mux(units);
        };
        const WrittenAudio result =
            TranscodedAudio(m_audio->tools).write(TestSupport::unitRecords(inputs({1, 0.5}), {"One", "Two"}),
                                                  EncodingSettings(), into, output);
        QVERIFY(!prepared);
        // 176404 bytes are 22050 whole samples of 8 bytes, which is 0.5 s, and 4 bytes more. The
        // remainder does not count towards the length.
        QCOMPARE(lengthsOf(result.units), (QList<double>{1.0, 0.5}));
        // One encoder makes the book's frames: none of them is a unit's own.
        QCOMPARE(framesOf(result.units), (QList<qint64>{UnitRecord::unknownFrames, UnitRecord::unknownFrames}));
        // The callback was not used, so there is no mux that the audio could have gone into.
        QVERIFY(!result.streamedInto);
        // The writer does receive the 4 odd bytes: they are left out of the length, not out of the
        // stream.
        QCOMPARE(TestSupport::fileContents(path(QStringLiteral("out"))).size(), 352800 + 176404);
    }

    void frameCounts_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qint64>("count");
        QTest::newRow("count") << QByteArray("431") << qint64(431);
        QTest::newRow("white space and sign") << QByteArray(" +12\n\n") << qint64(12);
        // 2^32 would wrap to 0 in 32 bits, so this row holds only if the count is parsed and kept
        // in 64.
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << (qint64(1) << 32);
        QTest::newRow("not available") << QByteArray("N/A") << qint64(0);
        QTest::newRow("nothing") << QByteArray("") << qint64(0);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << qint64(0);
        QTest::newRow("trailing text") << QByteArray("12 frames") << qint64(0);
    }

    void frameCounts()
    {
        QFETCH(QByteArray, output);
        QFETCH(qint64, count);
        // The first file has a good answer in every row, so an error must name the second unit and
        // its file, and a returned list must follow the order of the files given.
        probe(QStringLiteral("in0.mp3"), "echo 7\n");
        // printf '%s' adds no newline of its own, and the single quotes keep blanks and line
        // breaks as they are. A row's output must therefore hold no single quote.
        probe(QStringLiteral("in1.mp3"), "printf '%s' '" + output + "'\n");
        const QList<AudioFileInfo> infos = inputs({1, 1});
        const QList<QUrl> files = {infos[0].url, infos[1].url};
        try {
            const QList<qint64> counts = m_audio->frameCounts(files, TestSupport::unitRecords(infos, {"One", "Two"}));
            QCOMPARE(counts, (QList<qint64>{7, count}));
        } catch (const BuildError &error) {
            // Only rows marked 0 may end here: an error for a readable count such as 431 or +12
            // fails this comparison.
            QCOMPARE(count, qint64(0));
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("The number of AAC frames could not be read.")));
        }
        // The packets the demuxer delivers are counted, never the container's own figure; the file is
        // read through the descriptor the run inherits, which the stand-in found to be in1.mp3.
        const QByteArray arguments = TestSupport::fileContents(path(QStringLiteral("in1.mp3.probed"))).trimmed();
        QVERIFY2(arguments.contains(" -count_packets -select_streams a:0 -show_entries stream=nb_read_packets -of csv=p=0 "),
                 arguments.constData());
        QVERIFY2(arguments.endsWith(" file:/proc/self/fd/3"), arguments.constData());
    }

    void aFileThatCannotBeCountedFailsItsChapter()
    {
        probe(QStringLiteral("in0.mp3"), "echo 7\n");
        // in1.mp3 has no probe: the stand-in fails as ffprobe does for a missing file.
        const QList<AudioFileInfo> infos = inputs({1, 1});
        try {
            m_audio->frameCounts({infos[0].url, infos[1].url}, TestSupport::unitRecords(infos, {"One", "Two"}));
            QFAIL("the count must fail");
        } catch (const BuildError &error) {
            // The reason is the text the tool itself reported, unlike the fixed sentence used for
            // output that is no count. The title is that of the unit in the same position as the
            // file.
            QCOMPARE(error, BuildError::decodingFailed(QStringLiteral("Two"), QStringLiteral("in1.mp3"),
                                                       QStringLiteral("No such file or directory")));
        }
    }

    void countsAtMostSixFilesAtOnce()
    {
        QList<double> durations(12, 1.0);
        const QList<AudioFileInfo> infos = inputs(durations);
        QList<QUrl> files;
        QStringList titles;
        // Each probe logs a start and an end around a pause, so runs that overlap show up as
        // starts not yet ended. Twelve files are twice the limit, which leaves room for a missing
        // cap to show.
        for (qsizetype i = 0; i < infos.size(); ++i) {
            probe(QStringLiteral("in%1.mp3").arg(i),
                  "echo start >> \"$(dirname \"$0\")/counting.log\"; sleep 0.2; "
                  "echo end >> \"$(dirname \"$0\")/counting.log\"; echo 5\n");
            files.append(infos[i].url);
            titles.append(QString::number(i));
        }
        QCOMPARE(m_audio->frameCounts(files, TestSupport::unitRecords(infos, titles)), QList<qint64>(12, 5));
        const int most = TestSupport::mostAtOnce(path(QStringLiteral("counting.log")));
        // The peak depends on scheduling, so only a range is checked. Counting one file after
        // another would give 1 and fail the lower bound.
        QVERIFY2(most >= 2 && most <= 6, QByteArray::number(most));
    }

    void lengthsFromFrames()
    {
        QCOMPARE(BookAudio::lengthOfFrames(431, 44100), 441344.0 / 44100);
        // 2^31 frames overflow 32 bits once multiplied by 1024.
        QCOMPARE(BookAudio::lengthOfFrames(qint64(1) << 31, 48000), double(qint64(1) << 41) / 48000);
    }
};

// The generated main needs no display, as it creates only a QCoreApplication. The Q_OBJECT class
// is declared in a .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(BookAudioTest)
#include "BookAudioTest.moc"

/*
 * Checks how a three-letter language code is packed into an MP4 media header and written into the
 * chapter track of a file in place. The packing and offset tests work on values and buffers in
 * memory; the set tests put a file on disk, call set and compare its bytes before and after. A
 * refused patch must leave the bytes as they were, and a successful one may change nothing but the
 * two language bytes. The last test repeats this on a book made by the test helpers and has
 * ffprobe read the result.
 */
#include "FixtureFolder.h"
#include "MP4TrackFixtures.h"
#include "TestSupport.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4ChapterLanguage.h"
#include "mp4/MP4TrackReader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <system_error>

using namespace MP4ChapterLanguage;
using namespace MP4TrackFixtures;
using MP4TrackReader::ChapterTrack;
using TestSupport::be32;
using TestSupport::be64;
using TestSupport::mp4Atom;

// Lets a data table carry the expected error in a column of its own, which setFailures fetches and
// compares.
Q_DECLARE_METATYPE(PatchError)

namespace {

// The positions at which two equally long buffers differ.
QList<qsizetype> differences(const QByteArray &before, const QByteArray &after)
{
    QList<qsizetype> positions;
    // Bytes past the end of the shorter buffer are ignored, so callers compare the sizes first.
    for (qsizetype index = 0; index < std::min(before.size(), after.size()); ++index) {
        if (before[index] != after[index])
            positions.append(index);
    }
    return positions;
}

} // namespace

class MP4ChapterLanguageTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the test functions, hence the different file names in them; the rows of
    // setFailures write refused.m4b anew each time.
    FixtureFolder m_directory;

private Q_SLOTS:
    // Each letter takes five bits, with a as 1 and z as 26: eng is 5, 14 and 7, so 5 << 10 | 14 <<
    // 5 | 7 gives 0x15C7. A packed value of -1 marks a code that must be refused.
    void pack_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("packed");
        QTest::newRow("eng") << "eng" << 0x15C7;
        QTest::newRow("deu") << "deu" << 0x10B5;
        QTest::newRow("capitals") << "ENG" << 0x15C7;
        QTest::newRow("und") << "und" << 0x55C4;
        QTest::newRow("two letters") << "en" << -1;
        QTest::newRow("four letters") << "engl" << -1;
        QTest::newRow("digit") << "en1" << -1;
        QTest::newRow("empty") << "" << -1;
        // Three characters long, like the digit row above and the space row below, so a check of
        // the length alone would let it through.
        QTest::newRow("accented") << QStringLiteral("\u00E9ng") << -1;
        QTest::newRow("space") << " en" << -1;
    }

    void pack()
    {
        QFETCH(QString, code);
        QFETCH(int, packed);
        if (packed < 0) {
            try {
                MP4ChapterLanguage::pack(code);
                QFAIL("an invalid code was packed");
            } catch (const PatchError &error) {
                QCOMPARE(error, PatchError::invalidLanguageCode(code));
            }
            // Going on would pack the refused code again, this time outside the try block.
            return;
        }
        QCOMPARE(MP4ChapterLanguage::pack(code), quint16(packed));
        // Case is lost in packing: ENG comes back as eng.
        QCOMPARE(unpack(quint16(packed)), code.toLower());
    }

    void unpackRefusesWhatIsNoCode()
    {
        // Three zero values lie below a, so they are no letters.
        QCOMPARE(unpack(0), QString());
        // The three letters fill 15 bits; a set top bit must be refused, not masked away.
        QCOMPARE(unpack(0x15C7 | 0x8000), QString());
        // The first value is 27, one past z, while the other two are a valid a.
        QCOMPARE(unpack(27 << 10 | 1 << 5 | 1), QString());
    }

    // In version 0 the language follows the version and flags, two times, the time scale and the
    // duration, 5 * 4 = 20 bytes. Version 1 widens the times and the duration to 64 bits: 4 + 8 +
    // 8 + 4 + 8 = 32. A track index of -1 means that no offset is expected.
    void chapterLanguageOffset_data()
    {
        QTest::addColumn<QList<Track>>("tracks");
        QTest::addColumn<int>("trackIndex");
        QTest::addColumn<int>("fieldInMdhdBody");
        Track version1 = text;
        version1.mdhdVersion = 1;
        QTest::newRow("second track") << QList<Track>{audio, text} << 1 << 20;
        QTest::newRow("first track") << QList<Track>{text, audio} << 0 << 20;
        QTest::newRow("version 1 media header") << QList<Track>{audio, version1} << 1 << 32;
        QTest::newRow("no text track") << QList<Track>{audio} << -1 << 0;
    }

    void chapterLanguageOffset()
    {
        QFETCH(QList<Track>, tracks);
        QFETCH(int, trackIndex);
        QFETCH(int, fieldInMdhdBody);
        const QByteArray file = book(tracks);
        // The four-byte size of an atom stands before its type, so the atom starts four bytes
        // ahead of the match.
        const qsizetype moovStart = file.indexOf("moov") - 4;
        const QByteArray moov = file.sliced(moovStart);
        // The range skips the 8-byte header of the moov atom, yet the offset returned counts from
        // the start of the buffer, header included.
        const std::optional<qsizetype> offset = MP4ChapterLanguage::chapterLanguageOffset(moov, Range{8, moov.size()});
        if (trackIndex < 0) {
            QVERIFY(!offset);
            return;
        }
        QVERIFY(offset);
        // Starting at -1 makes the first search begin at 0; for track index 1 the second match
        // remains. A match is the position of the type, so the body starts 4 bytes later.
        qsizetype mdhdType = -1;
        for (int index = 0; index <= trackIndex; ++index)
            mdhdType = moov.indexOf("mdhd", mdhdType + 1);
        QCOMPARE(*offset, mdhdType + 4 + fieldInMdhdBody);
    }

    void chapterLanguageOffsetRefusesAFieldOutsideTheMediaHeader()
    {
        // The body ends after 4 + 16 + 1 = 21 bytes, so only the first of the two language bytes,
        // at 20 and 21, is there. The track is a text track, which makes this an error and not a
        // missing track.
        const QByteArray shortMdhd = mp4Atom("mdhd", be32(0) + QByteArray(16, '\0') + "\x15");
        const QByteArray moov = mp4Atom("moov", mp4Atom("trak", mp4Atom("mdia", hdlr("text") + shortMdhd)));
        QVERIFY_THROWS_EXCEPTION(PatchError, MP4ChapterLanguage::chapterLanguageOffset(moov, Range{8, moov.size()}));
        // A handler too short to name a type is no chapter track.
        const QByteArray shortHandler = mp4Atom("hdlr", be32(0) + be32(0) + "te");
        const QByteArray other = mp4Atom("moov", mp4Atom("trak", mp4Atom("mdia", shortHandler + mdhd(0, 0))));
        QVERIFY(!MP4ChapterLanguage::chapterLanguageOffset(other, Range{8, other.size()}));
    }

    void setPatchesOnlyTheChapterTrack()
    {
        const QByteArray before = book({audio, text});
        const QString path = m_directory.file(QStringLiteral("set.m4b"), before);
        set(QStringLiteral("deu"), QUrl::fromLocalFile(path));
        const QByteArray after = TestSupport::fileContents(path);
        QCOMPARE(after.size(), before.size());
        // The text track comes last in this book, so the last mdhd is its own. The position counts
        // from the start of the file.
        const qsizetype field = before.lastIndexOf("mdhd") + 4 + 20;
        // Expecting both bytes to change holds only while the fixture's own language differs from
        // 0x10B5 in each of them.
        QCOMPARE(differences(before, after), (QList<qsizetype>{field, field + 1}));
        QCOMPARE(after.sliced(field, 2), be16(0x10B5));
    }

    void setFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<PatchError>("expected");
        const QByteArray ftyp = mp4Atom("ftyp", "M4B \0\0\0\0");
        QTest::newRow("invalid code") << book({audio, text}) << "english"
                                      << PatchError::invalidLanguageCode(QStringLiteral("english"));
        QTest::newRow("no moov") << ftyp + mp4Atom("mdat", "abc") << "eng" << PatchError::malformedFile();
        QTest::newRow("empty file") << QByteArray() << "eng" << PatchError::malformedFile();
        QTest::newRow("no text track") << book({audio}) << "eng" << PatchError::chapterTrackNotFound();
        // The atom claims 400 bytes, but nothing follows its 8-byte header.
        QTest::newRow("top-level size past the end") << ftyp + be32(400) + QByteArray("moov") << "eng"
                                                     << PatchError::malformedFile();
        QTest::newRow("fewer than 8 trailing bytes") << ftyp + QByteArray(5, '\0') << "eng" << PatchError::malformedFile();
        // A size of 1 says that the real size follows the type in 64 bits. It counts the 16 header
        // bytes and the 8-byte free atom, so the moov can be read and only lacks a chapter track.
        QTest::newRow("64-bit moov without a text track")
            << ftyp + be32(1) + QByteArray("moov") + be64(16 + 8) + mp4Atom("free") << "eng"
            << PatchError::chapterTrackNotFound();
    }

    void setFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, code);
        QFETCH(PatchError, expected);
        const QString path = m_directory.file(QStringLiteral("refused.m4b"), bytes);
        try {
            set(code, QUrl::fromLocalFile(path));
            QFAIL("the patch succeeded");
        } catch (const PatchError &error) {
            QCOMPARE(error, expected);
        }
        QCOMPARE(TestSupport::fileContents(path), bytes);
    }

    void setNeverCreatesAFile()
    {
        const QString path = m_directory.filePath(QStringLiteral("missing.m4b"));
        try {
            set(QStringLiteral("eng"), QUrl::fromLocalFile(path));
            QFAIL("a missing file was patched");
        } catch (const std::system_error &error) {
            // A missing file is reported as a system error, not as a PatchError.
            QCOMPARE(error.code(), std::errc::no_such_file_or_directory);
        }
        QVERIFY(!QFileInfo::exists(path));
        // An invalid code fails before the file is opened.
        QVERIFY_THROWS_EXCEPTION(PatchError, set(QStringLiteral("e"), QUrl::fromLocalFile(path)));
    }

    void realBook()
    {
        const QString path = m_directory.filePath(QStringLiteral("real.m4b"));
        QString errorText;
        QVERIFY2(TestSupport::makeChapteredBook(path, {}, &errorText), qPrintable(errorText));
        const QUrl url = QUrl::fromLocalFile(path);
        const QByteArray before = TestSupport::fileContents(path);
        QCOMPARE(MP4TrackReader::readChapterTrack(url), std::optional(ChapterTrack{QString(), 3}));

        set(QStringLiteral("deu"), url);
        const QByteArray after = TestSupport::fileContents(path);
        QCOMPARE(after.size(), before.size());
        const QList<qsizetype> changed = differences(before, after);
        // A byte that already held the right value does not show up as changed, so one or two
        // neighbouring positions are accepted.
        QVERIFY(!changed.isEmpty() && changed.size() <= 2 && changed.last() - changed.first() <= 1);
        QCOMPARE(MP4TrackReader::readChapterTrack(url), std::optional(ChapterTrack{QStringLiteral("deu"), 3}));

        set(QStringLiteral("DEU"), url);
        // Capitals pack to the same value, so a second patch must leave the whole file as it is.
        QCOMPARE(TestSupport::fileContents(path), after);

        // ffprobe still opens the file and sees the chapter stream's new language.
        QProcess probe;
        probe.start(QDir(TestSupport::helpersDirectory()).filePath(QStringLiteral("ffprobe")),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_type:stream_tags=language"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), QStringLiteral("file:") + path});
        QVERIFY(probe.waitForFinished(60'000));
        QCOMPARE(probe.exitCode(), 0);
        const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
        // The sound track must keep its language; ffprobe lists the chapter track as a data
        // stream.
        QVERIFY2(streams.contains(QStringLiteral("audio,und")), qPrintable(streams));
        QVERIFY2(streams.contains(QStringLiteral("data,deu")), qPrintable(streams));
    }
};

// The class with Q_OBJECT is defined in a source file, so the code moc generates for it is
// included below.
QTEST_GUILESS_MAIN(MP4ChapterLanguageTest)
#include "MP4ChapterLanguageTest.moc"

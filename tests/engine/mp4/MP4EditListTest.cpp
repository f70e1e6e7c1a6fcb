/*
 * Checks how the edit list of an MP4 file's first sound track is read and what it says about where
 * playback starts and ends. Small builders assemble atoms byte by byte; parse gets the contents of
 * a moov atom from memory, while read gets a whole file and a limit on what it may load. Both
 * yield SoundEdits, which startsAtPriming and edited then turn into positions counted in samples.
 * Three clocks meet here: an edit's duration counts in the movie time scale, its media time in the
 * track's time scale, and results in the sample rate.
 */
#include "TestSupport.h"

#include "mp4/MP4EditList.h"

#include <QTemporaryDir>
#include <QTest>

using namespace MP4EditList;
using TestSupport::be32;
using TestSupport::be64;
using TestSupport::mp4Atom;

// These declarations let the data tables hold the types as columns, including the optional ones
// that stand for no result.
Q_DECLARE_METATYPE(std::optional<SoundEdits>)
Q_DECLARE_METATYPE(SoundEdits)
Q_DECLARE_METATYPE(std::optional<AudioFileInfo::EditedAudio>)

namespace {

QByteArray hdlr(const QByteArray &handler)
{
    // The handler type comes after the version and flags and one more 32-bit field; 12 reserved
    // bytes and an empty, zero-terminated name follow it.
    return mp4Atom("hdlr", be32(0) + be32(0) + handler + QByteArray(12, '\0') + QByteArray(1, '\0'));
}

// A media header of `version` with `timeScale`, its times 0.
QByteArray mdhd(int version, quint32 timeScale)
{
    // Two times stand before the time scale, 4 bytes each in version 0 and 8 in version 1, so the
    // time scale starts at byte 12 or 20.
    const QByteArray times = version == 1 ? QByteArray(16, '\0') : QByteArray(8, '\0');
    const QByteArray duration = version == 1 ? be64(0) : be32(0);
    // The version is the top byte of the first 32 bits, and the flags below it stay 0. The last
    // four bytes hold the language and a reserved field.
    return mp4Atom("mdhd", be32(quint32(version) << 24) + times + be32(timeScale) + duration + be32(0));
}

// An edit list of `version` whose entry count says `count`, followed by `entries`.
QByteArray elst(int version, quint32 count, const QList<Edit> &entries)
{
    // The count is written as given, not taken from the entries, so that a test can claim more
    // entries than there are.
    QByteArray payload = be32(quint32(version) << 24) + be32(count);
    for (const Edit &edit : entries) {
        // An entry takes 8 + 8 + 4 = 20 bytes in version 1 and 4 + 4 + 4 = 12 in version 0. A
        // value of -1 becomes all ones in either width.
        payload += version == 1 ? be64(quint64(edit.segmentDuration)) + be64(quint64(edit.mediaTime))
                                : be32(quint32(edit.segmentDuration)) + be32(quint32(edit.mediaTime));
        payload += be32(quint32(edit.mediaRate));
    }
    return mp4Atom("edts", mp4Atom("elst", payload));
}

// Without `edits` the track has no edit list at all, and an empty `header` leaves out the media
// header.
QByteArray trak(const QByteArray &handler, const QByteArray &header, const QByteArray &edits = {})
{
    return mp4Atom("trak", mp4Atom("tkhd", QByteArray(84, '\0')) + edits + mp4Atom("mdia", header + hdlr(handler)));
}

// One edit that skips the first 1024 units of the media and plays at normal speed, 0x10000 being
// 1.0 in 16.16 fixed point.
const QList<Edit> priming = {Edit{3000, 1024, 0x10000}};

// A track of `handler` whose one sample description names the first of the data reference entries
// `references` (each a whole atom).
QByteArray referringTrak(const QByteArray &handler, const QByteArray &references)
{
    // The entry count is fixed at 1, so `references` must hold exactly one atom.
    const QByteArray dref = mp4Atom("dref", be32(0) + be32(1) + references);
    // Six reserved bytes, then the index of the data reference.
    const QByteArray stsd = mp4Atom("stsd", be32(0) + be32(1) + mp4Atom("mp4a", QByteArray(6, '\0') + QByteArray::fromHex("0001") + QByteArray(20, '\0')));
    const QByteArray minf = mp4Atom("minf", mp4Atom("dinf", dref) + mp4Atom("stbl", stsd));
    return mp4Atom("trak", mp4Atom("tkhd", QByteArray(84, '\0')) + mp4Atom("mdia", mdhd(0, 44100) + hdlr(handler) + minf));
}

// The version is 0 and `flags` fills the bits below it; flag 1 marks the samples as lying in the
// same file.
QByteArray reference(const QByteArray &type, quint32 flags, const QByteArray &name = {})
{
    return mp4Atom(type, be32(flags) + name);
}

// The user data of a movie or a track: an item list holding a cover of `size` bytes.
QByteArray userData(qsizetype size)
{
    const QByteArray covr = mp4Atom("covr", mp4Atom("data", be32(14) + be32(0) + QByteArray(size, '\x55')));
    // A meta atom starts with four bytes of version and flags, so its children begin only after
    // them.
    return mp4Atom("udta", mp4Atom("meta", be32(0) + mp4Atom("ilst", covr)));
}

} // namespace

class MP4EditListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesTheSoundTrack_data()
    {
        QTest::addColumn<QByteArray>("moov");
        QTest::addColumn<std::optional<SoundEdits>>("expected");
        QTest::newRow("version 0") << trak("soun", mdhd(0, 44100), elst(0, 1, priming))
                                   << std::optional(SoundEdits{44100, priming});
        // A media time of -1 marks an empty edit, a pause. The values 1 << 40 and 1 << 33 do not
        // fit in 32 bits, so a reader that cuts them short fails here; 0x8000 is half speed.
        const QList<Edit> wide = {Edit{-1, -1, 0x10000}, Edit{qint64(1) << 40, qint64(1) << 33, 0x8000}};
        QTest::newRow("version 1, an empty edit, a 64-bit time, half speed")
            << trak("soun", mdhd(1, 48000), elst(1, 2, wide)) << std::optional(SoundEdits{48000, wide});
        QTest::newRow("no edit list") << trak("soun", mdhd(0, 22050)) << std::optional(SoundEdits{22050, {}});
        // The video track has an edit list too, so taking the first list found would give the
        // wrong edits.
        QTest::newRow("after a video track")
            << trak("vide", mdhd(0, 90000), elst(0, 1, {Edit{1, 2, 0x10000}})) + trak("soun", mdhd(0, 44100), elst(0, 1, priming))
            << std::optional(SoundEdits{44100, priming});
        QTest::newRow("the first of two sound tracks")
            << trak("soun", mdhd(0, 44100), elst(0, 1, priming)) + trak("soun", mdhd(0, 8000))
            << std::optional(SoundEdits{44100, priming});
        // A text track's edit list does not count: the result is empty, not a SoundEdits without
        // edits as in the row with no edit list.
        QTest::newRow("no sound track") << trak("text", mdhd(0, 1000), elst(0, 1, priming)) << std::optional<SoundEdits>();
        QTest::newRow("nothing") << QByteArray() << std::optional<SoundEdits>();
    }

    void parsesTheSoundTrack()
    {
        QFETCH(QByteArray, moov);
        QFETCH(std::optional<SoundEdits>, expected);
        // The fixtures are the contents of a moov without its header, so the range starts at 0.
        // They hold no movie header either, which leaves the third field of the expected values at
        // its default.
        QCOMPARE(parse(moov, MP4Atoms::Range{0, moov.size()}), expected);
    }

    void refusesWhatDoesNotFit_data()
    {
        QTest::addColumn<QByteArray>("moov");
        QTest::newRow("more entries than the list holds") << trak("soun", mdhd(0, 44100), elst(0, 2, priming));
        // Only 12 bytes of entries follow a count of 4294967295, so the count has to be checked
        // against the bytes present.
        QTest::newRow("a count beyond any list") << trak("soun", mdhd(0, 44100), elst(0, 0xFFFFFFFF, priming));
        // 12 bytes would do for one entry of version 0, but version 1 needs 20.
        QTest::newRow("a version 1 list of 32-bit entries")
            << trak("soun", mdhd(0, 44100), mp4Atom("edts", mp4Atom("elst", be32(1 << 24) + be32(1) + QByteArray(12, '\0'))));
        QTest::newRow("a list cut before its count")
            << trak("soun", mdhd(0, 44100), mp4Atom("edts", mp4Atom("elst", be32(0))));
        // The version 1 header ends after 4 + 16 = 20 bytes, just where the time scale would
        // begin.
        QTest::newRow("a media header cut before its time scale")
            << trak("soun", mp4Atom("mdhd", be32(1 << 24) + QByteArray(16, '\0')));
        // A sound track without a media header is malformed, whereas a movie without a sound track
        // merely gives no result.
        QTest::newRow("no media header") << trak("soun", QByteArray());
    }

    void refusesWhatDoesNotFit()
    {
        QFETCH(QByteArray, moov);
        QVERIFY_THROWS_EXCEPTION(MP4Atoms::MalformedAtom, parse(moov, MP4Atoms::Range{0, moov.size()}));
    }

    void readsAFile()
    {
        // The folder and the file in it are removed when this goes out of scope, so it has to
        // outlive the reads.
        QTemporaryDir dir;
        // The movie header: version and flags, two times, then the time scale.
        const QByteArray mvhd = mp4Atom("mvhd", be32(0) + be32(0) + be32(0) + be32(600) + QByteArray(84, '\0'));
        const QByteArray moov = mp4Atom("moov", mvhd + trak("soun", mdhd(0, 44100), elst(0, 1, priming)));
        const QString path = TestSupport::fixtureFile(dir.path(), QStringLiteral("a.m4a"),
                                                      mp4Atom("ftyp", "M4A " + be32(0)) + moov + mp4Atom("mdat"));
        // The third value, 600, comes from the movie header. The edit's duration of 3000 counts in
        // it and so lasts 5 s, while the media time of 1024 counts at 44100.
        QCOMPARE(read(QUrl::fromLocalFile(path), 1 << 20), std::optional(SoundEdits{44100, priming, 600}));
        // A "moov" atom larger than the limit is not read.
        QCOMPARE(read(QUrl::fromLocalFile(path), moov.size() - 1), std::optional<SoundEdits>());
    }

    void samplesElsewhere_data()
    {
        QTest::addColumn<QByteArray>("moov");
        QTest::addColumn<bool>("elsewhere");
        const QByteArray self = reference("url ", 1);
        QTest::newRow("the file itself") << referringTrak("soun", self) << false;
        QTest::newRow("the file itself, with an empty name") << referringTrak("soun", reference("url ", 1, QByteArray(1, '\0'))) << false;
        QTest::newRow("an alias not marked as the file") << referringTrak("soun", reference("alis", 0)) << true;
        QTest::newRow("a URL not marked as the file") << referringTrak("soun", reference("url ", 0, "file:///other.m4a")) << true;
        // The mark alone does not decide: this alias is flagged as the file itself but carries a
        // path, and so counts as elsewhere.
        QTest::newRow("an alias marked as the file that names a path")
            << referringTrak("soun", reference("alis", 1, QByteArray(150, '\0') + "/other.m4a")) << true;
        QTest::newRow("a URL marked as the file that names one")
            << referringTrak("soun", reference("url ", 1, "file:///other.m4a")) << true;
        // The edits come from the first sound track, but the references of later sound tracks
        // count too.
        QTest::newRow("the second sound track's") << referringTrak("soun", self) + referringTrak("soun", reference("alis", 0)) << true;
        // References of tracks that are not sound have no say.
        QTest::newRow("a video track's") << referringTrak("soun", self) + referringTrak("vide", reference("alis", 0)) << false;
    }

    // Whether any sound track reads its samples from another file, whatever the mark of a reference
    // that names one.
    void samplesElsewhere()
    {
        QFETCH(QByteArray, moov);
        QFETCH(bool, elsewhere);
        const std::optional<SoundEdits> track = parse(moov, MP4Atoms::Range{0, moov.size()});
        // Has to come before the access below, since parse may return no track.
        QVERIFY(track);
        QCOMPARE(track->samplesElsewhere, elsewhere);
    }

    void readsTheTracksWithoutTheirUserData_data()
    {
        QTest::addColumn<QByteArray>("movieData");
        QTest::addColumn<QByteArray>("trackData");
        // The cover takes 4 MiB, four times the 1 MiB that the test allows to be read.
        QTest::newRow("a cover in the movie's user data") << userData(4 << 20) << QByteArray();
        QTest::newRow("a cover in the movie's metadata")
            << mp4Atom("meta", be32(0) + mp4Atom("ilst", mp4Atom("covr", QByteArray(4 << 20, '\x55')))) << QByteArray();
        QTest::newRow("a cover in the track's user data") << QByteArray() << userData(4 << 20);
    }

    // A cover larger than what is read into memory hides no edit list: the tracks are read without
    // the user data and metadata, where covers lie.
    void readsTheTracksWithoutTheirUserData()
    {
        QFETCH(QByteArray, movieData);
        QFETCH(QByteArray, trackData);
        QTemporaryDir dir;
        const QByteArray mvhd = mp4Atom("mvhd", be32(0) + be32(0) + be32(0) + be32(600) + QByteArray(84, '\0'));
        // Built by hand because the extra data goes between the edit list and the media, so the
        // reader has to carry on after skipping it. The local name also hides the builder trak.
        const QByteArray trak = mp4Atom("trak", mp4Atom("tkhd", QByteArray(84, '\0')) + elst(0, 1, priming) + trackData
                                                    + mp4Atom("mdia", mdhd(0, 44100) + hdlr("soun")));
        const QByteArray moov = mp4Atom("moov", mvhd + trak + movieData);
        const QString path = TestSupport::fixtureFile(dir.path(), QStringLiteral("a.m4a"),
                                                      mp4Atom("ftyp", "M4A " + be32(0)) + moov + mp4Atom("mdat"));
        QCOMPARE(read(QUrl::fromLocalFile(path), 1 << 20), std::optional(SoundEdits{44100, priming, 600}));
    }

    // The accepted start is at most 2112 samples of priming plus one frame of 1024, so 3136 passes
    // and 3137 does not. It must also fall on a whole sample and come from a single edit at normal
    // speed; having no edit list passes as well.
    void startsAtPriming_data()
    {
        QTest::addColumn<SoundEdits>("track");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("expected");
        const auto oneEdit = [](qint64 mediaTime, quint32 timeScale = 44100, qint32 rate = 0x10000) {
            return SoundEdits{timeScale, {Edit{5000, mediaTime, rate}}};
        };
        QTest::newRow("no edit list") << SoundEdits{44100, {}} << 44100 << true;
        QTest::newRow("from the first sample") << oneEdit(0) << 44100 << true;
        QTest::newRow("after one frame of priming") << oneEdit(1024) << 44100 << true;
        QTest::newRow("after two frames of priming") << oneEdit(2048) << 44100 << true;
        QTest::newRow("after 2112 samples of priming") << oneEdit(2112) << 44100 << true;
        // 2048 units at 88200 are 2048 * 44100 / 88200 = 1024 samples.
        QTest::newRow("priming in a finer time scale") << oneEdit(2048, 88200) << 44100 << true;
        QTest::newRow("part of a frame") << oneEdit(68) << 44100 << true;
        QTest::newRow("priming and part of a frame") << oneEdit(1624) << 44100 << true;
        QTest::newRow("the longest priming and a frame") << oneEdit(2112 + 1024) << 44100 << true;
        QTest::newRow("the longest priming, a frame and a sample") << oneEdit(2112 + 1025) << 44100 << false;
        QTest::newRow("priming and whole frames") << oneEdit(1024 + 86 * 1024) << 44100 << false;
        // 1024 * 44100 / 48000 is 940.8, which is no whole sample.
        QTest::newRow("a time scale that makes it part of a sample") << oneEdit(1024, 48000) << 44100 << false;
        QTest::newRow("a pause first") << SoundEdits{44100, {Edit{500, -1, 0x10000}, Edit{5000, 1024, 0x10000}}} << 44100 << false;
        QTest::newRow("two stretches") << SoundEdits{44100, {Edit{500, 1024, 0x10000}, Edit{500, 50000, 0x10000}}} << 44100 << false;
        QTest::newRow("at double speed") << oneEdit(1024, 44100, 0x20000) << 44100 << false;
        // Multiplying 1 << 62 by the sample rate exceeds 64 bits, so the conversion must not wrap
        // round to a small start.
        QTest::newRow("a huge media time") << oneEdit(qint64(1) << 62) << 44100 << false;
        // Neither a time scale nor a sample rate of 0 can be converted, so both this row and the
        // next expect false.
        QTest::newRow("no media time scale") << oneEdit(1024, 0) << 44100 << false;
        QTest::newRow("no sample rate") << oneEdit(1024) << 0 << false;
    }

    void edited_data()
    {
        using Edited = std::optional<AudioFileInfo::EditedAudio>;
        QTest::addColumn<SoundEdits>("track");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<Edited>("expected");
        const auto oneEdit = [](qint64 duration, qint64 mediaTime, quint32 timeScale = 44100, qint32 rate = 0x10000) {
            return SoundEdits{timeScale, {Edit{duration, mediaTime, rate}}, 1000};
        };
        // Stands for an edit list that cannot be expressed as one start and end. It differs from
        // an empty optional, which means that there is no edit list.
        const AudioFileInfo::EditedAudio none{};
        QTest::newRow("no edit list") << SoundEdits{44100, {}, 1000} << 44100 << Edited();
        // 8000 units of a movie time scale of 1000 are 8 s, or 8 * 44100 = 352800 samples, counted
        // from the start at 1024.
        QTest::newRow("priming, then 8 s") << oneEdit(8000, 1024) << 44100 << Edited({true, 1024, 1024 + 352800});
        // 1001 ms at 44100 are 44144.1 samples, so the end becomes 44144. A start between samples
        // is not rounded but refused, as a row below shows.
        QTest::newRow("an end between samples rounds to the nearest")
            << oneEdit(1001, 0) << 44100 << Edited({true, 0, 44144});
        // The two values use different clocks: 4096 / 88200 s gives sample 2048, and 500 / 1000 s
        // gives a length of 22050.
        QTest::newRow("a finer media time scale") << oneEdit(500, 4096, 88200) << 44100 << Edited({true, 2048, 2048 + 22050});
        QTest::newRow("no duration leaves the end open") << oneEdit(0, 1024) << 44100 << Edited({true, 1024, std::nullopt});
        // With a time scale of 0 the duration has no meaning, but the start depends on the media
        // time scale alone and is kept.
        QTest::newRow("no movie time scale leaves the end open")
            << SoundEdits{44100, {Edit{8000, 1024, 0x10000}}, 0} << 44100 << Edited({true, 1024, std::nullopt});
        QTest::newRow("a start inside a sample") << oneEdit(1000, 1024, 48000) << 44100 << Edited(none);
        QTest::newRow("at double speed") << oneEdit(1000, 1024, 44100, 0x20000) << 44100 << Edited(none);
        QTest::newRow("a pause first")
            << SoundEdits{44100, {Edit{500, -1, 0x10000}, Edit{5000, 1024, 0x10000}}, 1000} << 44100 << Edited(none);
        QTest::newRow("a huge media time") << oneEdit(1000, qint64(1) << 62) << 44100 << Edited(none);
        // A duration too large to convert only opens the end, whereas a media time too large, in
        // the row above, discards the whole edit.
        QTest::newRow("a huge duration") << oneEdit(qint64(1) << 62, 1024) << 44100 << Edited({true, 1024, std::nullopt});
    }

    void edited()
    {
        QFETCH(SoundEdits, track);
        QFETCH(int, sampleRate);
        QFETCH(std::optional<AudioFileInfo::EditedAudio>, expected);
        // The namespace is spelled out because the test function of the same name would hide the
        // one under test; startsAtPriming below needs it too.
        QCOMPARE(MP4EditList::edited(track, sampleRate), expected);
    }

    void startsAtPriming()
    {
        QFETCH(SoundEdits, track);
        QFETCH(int, sampleRate);
        QFETCH(bool, expected);
        QCOMPARE(MP4EditList::startsAtPriming(track, sampleRate), expected);
    }
};

QTEST_GUILESS_MAIN(MP4EditListTest)
#include "MP4EditListTest.moc"

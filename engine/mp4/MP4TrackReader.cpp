/*
 * Finds tracks in a "moov" atom and reads their ids, languages, sample counts and timing by fixed
 * positions inside each atom. Chapter queries load the whole atom through readMovie(), while sound
 * queries go through readTracks(), which rebuilds a smaller "moov" in memory within a byte limit.
 * In both cases the result is a Movie, whose range and the atoms found in it are positions in its
 * own bytes, not in the file. Lengths are checked before a field is read, and a field that does
 * not fit throws MalformedAtom, whereas exceeding the limit gives nothing.
 */
#include "MP4TrackReader.h"

#include "mp4/InPlaceFile.h"

#include <QtEndian>

namespace MP4TrackReader {

using MP4Atoms::child;
using MP4Atoms::children;
using MP4Atoms::MalformedAtom;
using MP4Atoms::read32;

Atom required(const QByteArray &bytes, QByteArrayView type, Range range)
{
    const std::optional<Atom> atom = child(bytes, type, range);
    if (!atom)
        throw MalformedAtom();
    return *atom;
}

// The handler type follows the version-and-flags word and the pre-defined word of the handler atom.
bool handledAs(const QByteArray &moov, const Atom &mdia, QByteArrayView type)
{
    const std::optional<Atom> hdlr = child(moov, "hdlr", mdia.body);
    // The length check keeps the slice inside the atom; a handler atom that is too short counts as
    // no match, not as malformed.
    return hdlr && hdlr->body.length() >= 12 && QByteArrayView(moov).sliced(hdlr->body.lower + 8, 4) == type;
}

// After version and flags, creation and modification times, time scale and duration, which are
// 64-bit in version 1 and 32-bit otherwise.
qsizetype languageField(const QByteArray &moov, const Atom &mdhd)
{
    const int version = mdhd.body.length() > 0 ? quint8(moov[mdhd.body.lower]) : 0;
    // Version 0 has 4 + 4 × 4 = 20 bytes ahead of the field, version 1 has 4 + 8 + 8 + 4 + 8 = 32.
    // An empty body counts as version 0 and fails the check below.
    const qsizetype position = mdhd.body.lower + (version == 1 ? 32 : 20);
    if (position + 2 > mdhd.body.upper)
        throw MalformedAtom();
    return position;
}

QString unpack(quint16 packed)
{
    QString code;
    for (const int shift : {10, 5, 0}) {
        // 0x15C7 yields 5, 14 and 7, which is "eng". Five bits can also hold 0 and 27 to 31, which
        // are no letters and make the whole code empty.
        const int letter = packed >> shift & 0x1F;
        if (letter < 1 || letter > 26)
            return {};
        code.append(QChar(0x60 + letter));
    }
    // The top bit is padding and always 0.
    return packed < 0x8000 ? code : QString();
}

// After version and flags and the two times (64-bit in version 1).
quint32 trackId(const QByteArray &moov, const Atom &trak)
{
    const Atom tkhd = required(moov, "tkhd", trak.body);
    const int version = tkhd.body.length() > 0 ? quint8(moov[tkhd.body.lower]) : 0;
    // The times take 2 × 4 bytes after the first word in version 0 and 2 × 8 in version 1, hence
    // 12 and 20.
    const qsizetype position = tkhd.body.lower + (version == 1 ? 20 : 12);
    if (position + 4 > tkhd.body.upper)
        throw MalformedAtom();
    return read32(moov, position);
}

namespace {

// The time-to-sample atom of a sample table, whose number of entries must fit in the atom.
struct TimeToSample
{
    Atom stts;
    quint32 entries = 0;
};

TimeToSample timeToSample(const QByteArray &moov, const Atom &stbl)
{
    const Atom stts = required(moov, "stts", stbl.body);
    if (stts.body.length() < 8)
        throw MalformedAtom();
    const quint32 entries = read32(moov, stts.body.lower + 4);
    // Dividing the space instead of multiplying the count cannot overflow: a 32-byte body has room
    // for (32 - 8) / 8 = 3 entries. The check above keeps the subtraction from going negative.
    if (entries > quint64(stts.body.length() - 8) / 8)
        throw MalformedAtom();
    return {stts, entries};
}

SampleRun sampleRun(const QByteArray &moov, const TimeToSample &table, quint32 index)
{
    // `index` must be below table.entries, since only that bound keeps the reads inside the atom.
    // Entry 2 lies 8 + 2 × 8 = 24 bytes into the body.
    const qsizetype at = table.stts.body.lower + 8 + qsizetype(index) * 8;
    return SampleRun{read32(moov, at), read32(moov, at + 4)};
}

} // namespace

qint64 sampleCount(const QByteArray &moov, const Atom &stbl)
{
    // Both kinds of size atom keep their sample count 8 bytes into the body, so one read serves
    // either.
    std::optional<Atom> sizes = child(moov, "stsz", stbl.body);
    if (!sizes)
        sizes = child(moov, "stz2", stbl.body);
    if (sizes) {
        if (sizes->body.length() < 12)
            throw MalformedAtom();
        return read32(moov, sizes->body.lower + 8);
    }
    const TimeToSample table = timeToSample(moov, stbl);
    // Summed in 64 bits, because several 32-bit counts can exceed 32 bits together. Runs of 10 and
    // 1 samples give 11.
    qint64 total = 0;
    for (quint32 index = 0; index < table.entries; ++index)
        total += sampleRun(moov, table, index).count;
    return total;
}

namespace {

// The first "moov" atom of the file, read whole.
Movie readMovie(const InPlaceFile &file)
{
    const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(file, MP4Atoms::Occurrence::first);
    if (!moov)
        throw MalformedAtom();
    QByteArray bytes = MP4Atoms::readAtom(file, *moov);
    // The range starts after the header within `bytes`, whatever the atom's offset in the file.
    const Range body{moov->headerLength, bytes.size()};
    return Movie{std::move(bytes), body};
}

// Atoms of a file gathered into memory, the body of one atom, while they fit in what is left of a
// bound.
class Gathered
{
public:
    explicit Gathered(qint64 room) : m_room(room) {}

    qint64 room() const { return m_room; }

    bool append(const InPlaceFile &file, const Atom &atom)
    {
        // Counts the atom's header too, since the whole atom is copied. When it does not fit,
        // nothing is read and both the room and the body stay as they were.
        const qint64 size = atom.body.upper - atom.start;
        if (size > m_room)
            return false;
        m_room -= size;
        m_body += MP4Atoms::readAtom(file, MP4Atoms::Location{atom.start, size, int(atom.body.lower - atom.start)});
        return true;
    }

    bool append(const QByteArray &atom)
    {
        if (atom.size() > m_room)
            return false;
        m_room -= atom.size();
        m_body += atom;
        return true;
    }

    // The atom of `type` that holds what was gathered; nothing when its header does not fit.
    std::optional<QByteArray> atom(QByteArrayView type)
    {
        // The new header is charged to the same bound as the contents; 100 gathered bytes become
        // an atom with size field 108.
        if (m_room < 8)
            return std::nullopt;
        m_room -= 8;
        QByteArray atom(4, Qt::Uninitialized);
        qToBigEndian(quint32(8 + m_body.size()), atom.data());
        return atom + type.toByteArray() + m_body;
    }

private:
    qint64 m_room;
    QByteArray m_body;
};

// The track without its user data and metadata, when it fits in `room` bytes.
std::optional<QByteArray> trackAlone(const InPlaceFile &file, const Atom &trak, qint64 room)
{
    Gathered kept(room);
    for (const Atom &part : children(file, trak.body)) {
        // The type is tested before append(), so user data and metadata are neither read nor
        // charged against the room.
        if (part.type != "udta" && part.type != "meta" && !kept.append(file, part))
            return std::nullopt;
    }
    return kept.atom("trak");
}

} // namespace

std::optional<Movie> readTracks(const InPlaceFile &file, qint64 largestRead)
{
    const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(file, MP4Atoms::Occurrence::first);
    if (!moov)
        throw MalformedAtom();
    Gathered kept(largestRead);
    for (const Atom &atom : children(file, Range{moov->offset + moov->headerLength, moov->offset + moov->size})) {
        if (atom.type == "trak") {
            // trackAlone() works on its own copy of the remaining room. The bytes are charged here
            // only when the finished track is appended, so they do not count twice.
            const std::optional<QByteArray> track = trackAlone(file, atom, kept.room());
            if (!track || !kept.append(*track))
                return std::nullopt;
        } else if ((atom.type == "mvhd" || atom.type == "mvex") && !kept.append(file, atom)) {
            // "mvex" is kept because readSoundTrack() recognises a fragmented file by it. Other
            // atoms are left out and do not use up the limit.
            return std::nullopt;
        }
    }
    std::optional<QByteArray> bytes = kept.atom("moov");
    if (!bytes)
        return std::nullopt;
    // Gathered::atom() writes an 8-byte header, whatever header length the atom has in the file.
    const Range body{8, bytes->size()};
    return Movie{std::move(*bytes), body};
}

namespace {

// The first track id named by a "chap" reference of any track.
std::optional<quint32> chapterTrackId(const QByteArray &moov, const QList<Atom> &traks)
{
    for (const Atom &trak : traks) {
        const std::optional<Atom> tref = child(moov, "tref", trak.body);
        const std::optional<Atom> chap = tref ? child(moov, "chap", tref->body) : std::nullopt;
        // A reference too short to hold an id is passed over and the search goes on with the next
        // track; of a longer one only the first id is read.
        if (chap && chap->body.length() >= 4)
            return read32(moov, chap->body.lower);
    }
    return std::nullopt;
}

ChapterTrack describe(const QByteArray &moov, const Atom &trak)
{
    const Atom mdia = required(moov, "mdia", trak.body);
    const Atom mdhd = required(moov, "mdhd", mdia.body);
    const qsizetype language = languageField(moov, mdhd);
    const Atom minf = required(moov, "minf", mdia.body);
    const Atom stbl = required(moov, "stbl", minf.body);
    // The casts to quint8 matter where char is signed: without them a low byte such as 0xC7 would
    // be sign-extended and overwrite the high byte.
    return ChapterTrack{unpack(quint16(quint8(moov[language]) << 8 | quint8(moov[language + 1]))), sampleCount(moov, stbl)};
}

// The "stbl" and "mdhd" atoms of the first sound track of the file's "moov", read whole.
struct SoundTrack
{
    QByteArray moov;
    // Optional because counting samples does without it; readSoundTiming() is the one to insist on
    // it.
    std::optional<Atom> mdhd;
    Atom stbl;
};

std::optional<SoundTrack> readSoundTrack(const QUrl &file, qint64 largestMoov)
{
    std::optional<Movie> movie = readTracks(InPlaceFile(file, InPlaceFile::Mode::read), largestMoov);
    if (!movie)
        return std::nullopt;
    const QByteArray &bytes = movie->bytes;
    // A fragmented file is turned down before its tracks are looked at, as its tables here would
    // not list all its samples.
    if (child(bytes, "mvex", movie->body))
        return std::nullopt;
    for (const Atom &trak : children(bytes, movie->body)) {
        const std::optional<Atom> mdia = trak.type == "trak" ? child(bytes, "mdia", trak.body) : std::nullopt;
        if (!mdia || !handledAs(bytes, *mdia, "soun"))
            continue;
        const std::optional<Atom> mdhd = child(bytes, "mdhd", mdia->body);
        const Atom minf = required(bytes, "minf", mdia->body);
        const Atom stbl = required(bytes, "stbl", minf.body);
        // `bytes` refers to the buffer moved out here, so it must not be read afterwards. The
        // atoms stay usable because they hold positions, which apply equally to the moved bytes.
        return SoundTrack{std::move(movie->bytes), mdhd, stbl};
    }
    return std::nullopt;
}

} // namespace

std::optional<ChapterTrack> readChapterTrack(const QUrl &file)
{
    const Movie movie = readMovie(InPlaceFile(file, InPlaceFile::Mode::read));
    QList<Atom> traks = children(movie.bytes, movie.body);
    traks.removeIf([](const Atom &atom) { return atom.type != "trak"; });
    const std::optional<quint32> id = chapterTrackId(movie.bytes, traks);
    if (!id)
        return std::nullopt;
    for (const Atom &trak : traks) {
        // Every track examined up to the match must have a readable "tkhd", or trackId() throws.
        if (trackId(movie.bytes, trak) == *id)
            return describe(movie.bytes, trak);
    }
    return std::nullopt;
}

std::optional<qint64> readSoundSampleCount(const QUrl &file, qint64 largestMoov)
{
    const std::optional<SoundTrack> track = readSoundTrack(file, largestMoov);
    if (!track)
        return std::nullopt;
    return sampleCount(track->moov, track->stbl);
}

std::optional<SoundTiming> readSoundTiming(const QUrl &file, qint64 largestMoov)
{
    const std::optional<SoundTrack> track = readSoundTrack(file, largestMoov);
    if (!track)
        return std::nullopt;
    const QByteArray &moov = track->moov;
    // At least the version-and-flags word must be there before its first byte is read as the
    // version.
    if (!track->mdhd || track->mdhd->body.length() < 4)
        throw MalformedAtom();
    // Version 0 keeps 32-bit times, version 1 64-bit ones, ahead of the time scale.
    const Range mdhd = track->mdhd->body;
    const qsizetype scale = mdhd.lower + (quint8(moov[mdhd.lower]) == 1 ? 20 : 12);
    if (scale + 4 > mdhd.upper)
        throw MalformedAtom();
    // Unlike sampleCount(), which prefers the size atom, timing needs "stts" and throws when it is
    // absent.
    const TimeToSample table = timeToSample(moov, track->stbl);
    SoundTiming timing{read32(moov, scale), {}};
    // Runs keep the table's order, on which the time of each sample depends: runs of 2 × 1024 and
    // 1 × 512 put the third sample at 2048.
    for (quint32 index = 0; index < table.entries; ++index)
        timing.runs.append(sampleRun(moov, table, index));
    return timing;
}

} // namespace MP4TrackReader

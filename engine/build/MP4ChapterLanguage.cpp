/*
 * Walks the nested atoms of an MP4 file to read or change the language of its chapter track and to
 * count samples. The top-level walk reads headers straight from the file until it meets moov,
 * which is then loaded whole. Later positions are indexes into those loaded bytes, atom header
 * included, so adding moov's own offset turns one into a file position. Reading and writing pick
 * the track differently: reading follows a "chap" reference, writing takes the first "trak" with a
 * "text" handler.
 */
#include "MP4ChapterLanguage.h"

#include "InPlaceFile.h"

#include <algorithm>
#include <limits>

namespace MP4ChapterLanguage {

namespace {

// A 64-bit size field above this would not fit in qint64, so sizes are compared with it before
// they are cast.
constexpr quint64 maximumSize = quint64(std::numeric_limits<qint64>::max());

// The caller must have checked that four bytes are there; nothing is checked here.
QString typeAt(const QByteArray &bytes, qsizetype position)
{
    return QString::fromUtf8(bytes.constData() + position, 4);
}

// Whether a track's media handler is of `type` ("soun", "text"): the handler type follows the
// version-and-flags word and the pre-defined word of the handler atom.
bool handledAs(const QByteArray &moov, const Atom &mdia, QStringView type)
{
    const std::optional<Atom> hdlr = child(moov, u"hdlr", mdia.body);
    // 12 is the offset 8 plus the four bytes of the type, so the length test must come before
    // typeAt.
    return hdlr && hdlr->body.length() >= 12 && typeAt(moov, hdlr->body.lower + 8) == type;
}

// The position of the language field inside a media header: after version and flags, creation and
// modification times, time scale and duration, which are 64-bit in version 1 and 32-bit otherwise.
qsizetype languageField(const QByteArray &moov, const Atom &mdhd)
{
    // An empty body counts as version 0 and then fails the bounds test below.
    const int version = mdhd.body.length() > 0 ? quint8(moov[mdhd.body.lower]) : 0;
    // Version 1 skips 4 + 8 + 8 + 4 + 8 = 32 bytes, the other layout 4 + 4 + 4 + 4 + 4 = 20.
    const qsizetype position = mdhd.body.lower + (version == 1 ? 32 : 20);
    if (position + 2 > mdhd.body.upper)
        throw PatchError::malformedFile();
    return position;
}

// For atoms the caller cannot do without: absence becomes malformedFile, where child leaves the
// decision to its caller.
Atom required(const QByteArray &bytes, QStringView type, Range range)
{
    const std::optional<Atom> atom = child(bytes, type, range);
    if (!atom)
        throw PatchError::malformedFile();
    return *atom;
}

// The track id in a track header: after version and flags and the two times (64-bit in version 1).
quint32 trackId(const QByteArray &moov, const Atom &trak)
{
    const Atom tkhd = required(moov, u"tkhd", trak.body);
    const int version = tkhd.body.length() > 0 ? quint8(moov[tkhd.body.lower]) : 0;
    // Version 1 skips 4 + 8 + 8 = 20 bytes, the other layout 4 + 4 + 4 = 12.
    const qsizetype position = tkhd.body.lower + (version == 1 ? 20 : 12);
    if (position + 4 > tkhd.body.upper)
        throw PatchError::malformedFile();
    return read32(moov, position);
}

// The first track id named by a "chap" reference of any track.
std::optional<quint32> chapterTrackId(const QByteArray &moov, const QList<Atom> &traks)
{
    for (const Atom &trak : traks) {
        const std::optional<Atom> tref = child(moov, u"tref", trak.body);
        const std::optional<Atom> chap = tref ? child(moov, u"chap", tref->body) : std::nullopt;
        // A reference too short to hold one id is passed over, and the search goes on with the
        // next track.
        if (chap && chap->body.length() >= 4)
            return read32(moov, chap->body.lower);
    }
    return std::nullopt;
}

// The sample count of a sample table: the sample-size box's count, else the sum of the time-to-sample
// entries, whose number must fit in the box.
qint64 sampleCount(const QByteArray &moov, const Atom &stbl)
{
    std::optional<Atom> sizes = child(moov, u"stsz", stbl.body);
    if (!sizes)
        sizes = child(moov, u"stz2", stbl.body);
    if (sizes) {
        if (sizes->body.length() < 12)
            throw PatchError::malformedFile();
        // "stsz" and "stz2" both keep the count as the third 32-bit word, so one offset serves
        // either.
        return read32(moov, sizes->body.lower + 8);
    }
    const Atom stts = required(moov, u"stts", stbl.body);
    if (stts.body.length() < 8)
        throw PatchError::malformedFile();
    const quint32 entries = read32(moov, stts.body.lower + 4);
    // A body of 24 bytes has room for (24 - 8) / 8 = 2 entries, so a claim of 3 is refused. This
    // bound also keeps the loop below inside the box.
    if (entries > quint64(stts.body.length() - 8) / 8)
        throw PatchError::malformedFile();
    qint64 total = 0;
    // An entry is a sample count followed by a duration, 8 bytes together, and only the count is
    // added: (3, 1024) and (2, 512) give 5.
    for (quint32 index = 0; index < entries; ++index)
        total += read32(moov, stts.body.lower + 8 + qsizetype(index) * 8);
    return total;
}

// Each atom on the way down is required, so a track without a sample table throws even when its
// language could be read. languageField has already made sure that both language bytes lie inside
// the header.
ChapterTrack describe(const QByteArray &moov, const Atom &trak)
{
    const Atom mdia = required(moov, u"mdia", trak.body);
    const Atom mdhd = required(moov, u"mdhd", mdia.body);
    const qsizetype language = languageField(moov, mdhd);
    const Atom minf = required(moov, u"minf", mdia.body);
    const Atom stbl = required(moov, u"stbl", minf.body);
    return ChapterTrack{unpack(quint16(quint8(moov[language]) << 8 | quint8(moov[language + 1]))), sampleCount(moov, stbl)};
}

} // namespace

// Builds the message once, from the kind. The code appears only in the text for an invalid
// language; the other factories pass an empty one.
PatchError::PatchError(Kind kind, const QString &code)
    : m_kind(kind)
    , m_code(code)
{
    switch (kind) {
    case Kind::invalidLanguageCode:
        m_what = QStringLiteral("invalidLanguageCode(\"%1\")").arg(code).toStdString();
        break;
    case Kind::malformedFile:
        m_what = "malformedFile";
        break;
    case Kind::chapterTrackNotFound:
        m_what = "chapterTrackNotFound";
        break;
    }
}

PatchError PatchError::invalidLanguageCode(const QString &code)
{
    return PatchError(Kind::invalidLanguageCode, code);
}

PatchError PatchError::malformedFile()
{
    return PatchError(Kind::malformedFile, {});
}

PatchError PatchError::chapterTrackNotFound()
{
    return PatchError(Kind::chapterTrackNotFound, {});
}

// Big-endian, as MP4 stores its numbers. The caller must make sure that four bytes follow
// `position`.
quint32 read32(const QByteArray &bytes, qsizetype position)
{
    quint32 value = 0;
    // Without the cast to quint8, a byte of 0x80 or more could be sign-extended where char is
    // signed and overwrite the higher bits.
    for (qsizetype index = 0; index < 4; ++index)
        value = value << 8 | quint8(bytes[position + index]);
    return value;
}

quint64 read64(const QByteArray &bytes, qsizetype position)
{
    return quint64(read32(bytes, position)) << 32 | read32(bytes, position + 4);
}

// Reads one atom header from the file and vouches for its size: on return it covers at least the
// header and ends at or before `limit`. findMoov relies on this to move forward on each step.
Header readHeader(const InPlaceFile &file, qint64 offset, qint64 limit)
{
    if (offset < 0 || limit - offset < 8)
        throw PatchError::malformedFile();
    // 16 bytes cover the long header form; near the limit fewer are asked for, and 8 are enough
    // for the short form.
    const QByteArray bytes = file.read(offset, std::min<qint64>(16, limit - offset));
    if (bytes.size() < 8)
        throw PatchError::malformedFile();
    Header header{0, typeAt(bytes, 4), 8};
    const quint32 size32 = read32(bytes, 0);
    if (size32 == 1) {
        if (bytes.size() < 16 || read64(bytes, 8) > maximumSize)
            throw PatchError::malformedFile();
        header.size = qint64(read64(bytes, 8));
        header.headerLength = 16;
    } else {
        // A size of 0 means the atom runs to the end of what encloses it.
        header.size = size32 == 0 ? limit - offset : size32;
    }
    // Comparing with the remaining length avoids forming offset + size, which could overflow for a
    // huge 64-bit size.
    if (header.size < header.headerLength || header.size > limit - offset)
        throw PatchError::malformedFile();
    return header;
}

// Lists the atoms lying side by side in `range`, without descending into them. Unlike readHeader
// it does not throw on a bad size: it stops there and returns the atoms found so far, so callers
// notice damage only as a missing child.
QList<Atom> children(const QByteArray &bytes, Range range)
{
    QList<Atom> atoms;
    qsizetype position = std::max<qsizetype>(range.lower, 0);
    const qsizetype upper = std::min(range.upper, bytes.size());
    while (upper - position >= 8) {
        const quint32 size32 = read32(bytes, position);
        qint64 size = size32;
        int headerLength = 8;
        if (size32 == 0) {
            size = upper - position;
        } else if (size32 == 1) {
            if (upper - position < 16)
                break;
            const quint64 size64 = read64(bytes, position + 8);
            // A size below 16 could not even hold the long header and would give a body that ends
            // before it starts.
            if (size64 < 16 || size64 > maximumSize)
                break;
            size = qint64(size64);
            headerLength = 16;
        } else if (size32 < 8) {
            break;
        }
        if (size > upper - position)
            break;
        // Positions stay relative to the whole of `bytes`, so a body can be passed on as the next
        // range. A 24-byte atom at position 8 has the body 16 to 32.
        atoms.append(Atom{typeAt(bytes, position + 4), position, Range{position + headerLength, position + size}});
        position += size;
    }
    return atoms;
}

std::optional<Atom> child(const QByteArray &bytes, QStringView type, Range range)
{
    for (const Atom &atom : children(bytes, range)) {
        if (atom.type == type)
            return atom;
    }
    return std::nullopt;
}

// Hops from one top-level atom to the next by size, so a large atom before moov costs only a
// header read. Without Occurrence::first the walk runs to the end and the last moov wins. Fewer
// than 8 trailing bytes are ignored, but a bad header throws.
std::optional<Location> findMoov(const InPlaceFile &file, Occurrence which)
{
    std::optional<Location> found;
    const qint64 end = file.length();
    qint64 position = 0;
    while (end - position >= 8) {
        const Header header = readHeader(file, position, end);
        if (header.type == u"moov") {
            found = Location{position, header.size, header.headerLength};
            if (which == Occurrence::first)
                break;
        }
        position += header.size;
    }
    return found;
}

QByteArray readAtom(const InPlaceFile &file, const Location &location)
{
    QByteArray bytes = file.read(location.offset, location.size);
    if (bytes.size() != location.size)
        throw PatchError::malformedFile();
    return bytes;
}

quint16 pack(const QString &code)
{
    const QList<uint> letters = code.toLower().toUcs4();
    // The length is tested first, so the indexing below has its three letters. Upper case is
    // accepted because the code was lowered before.
    const bool valid = letters.size() == 3
        && std::all_of(letters.begin(), letters.end(), [](uint letter) { return letter >= 'a' && letter <= 'z'; });
    if (!valid)
        throw PatchError::invalidLanguageCode(code);
    // Five bits per letter with 'a' as 1: "eng" is 5, 14 and 7, so 5120 + 448 + 7 = 5575, or
    // 0x15C7.
    return quint16((letters[0] - 0x60) << 10 | (letters[1] - 0x60) << 5 | (letters[2] - 0x60));
}

// The reverse of pack: 0x15C7 gives 5, 14 and 7, hence "eng". A value that does not spell three
// letters gives an empty string, not an error.
QString unpack(quint16 packed)
{
    QString code;
    for (const int shift : {10, 5, 0}) {
        const int letter = packed >> shift & 0x1F;
        if (letter < 1 || letter > 26)
            return {};
        code.append(QChar(0x60 + letter));
    }
    // The top bit is padding and always 0.
    return packed < 0x8000 ? code : QString();
}

// Tracks lacking a media atom or media header are skipped, but a chosen track whose header is too
// short for the field throws.
std::optional<qsizetype> chapterLanguageOffset(const QByteArray &moov, Range body)
{
    for (const Atom &trak : children(moov, body)) {
        if (trak.type != u"trak")
            continue;
        const std::optional<Atom> mdia = child(moov, u"mdia", trak.body);
        if (!mdia)
            continue;
        const std::optional<Atom> mdhd = child(moov, u"mdhd", mdia->body);
        if (!mdhd || !handledAs(moov, *mdia, u"text"))
            continue;
        return languageField(moov, *mdhd);
    }
    return std::nullopt;
}

void set(const QString &code, const QUrl &file)
{
    // Packing comes before the file is opened for update, so an invalid code throws without the
    // file being touched.
    const quint16 packed = pack(code);
    InPlaceFile patched(file, InPlaceFile::Mode::update);
    const std::optional<Location> moov = findMoov(patched, Occurrence::first);
    if (!moov)
        throw PatchError::malformedFile();
    const QByteArray bytes = readAtom(patched, *moov);
    // The range starts after moov's own header, which is part of `bytes`; otherwise that header
    // would be taken for the first child.
    const std::optional<qsizetype> offset = chapterLanguageOffset(bytes, Range{moov->headerLength, bytes.size()});
    if (!offset)
        throw PatchError::chapterTrackNotFound();
    const QByteArray original = bytes.mid(*offset, 2);
    const char field[] = {char(packed >> 8), char(packed & 0xFF)};
    const QByteArray value(field, 2);
    // When the language is already the wanted one, nothing is replaced or committed.
    if (value == original)
        return;
    // The offset counts from the start of moov, so moov's file offset is added. Old and new value
    // are both two bytes, so the sizes and offsets stored elsewhere in the file still hold.
    patched.replace(moov->offset + *offset, original, value);
    patched.commit();
}

std::optional<ChapterTrack> readChapterTrack(const QUrl &file)
{
    const InPlaceFile opened(file, InPlaceFile::Mode::read);
    const std::optional<Location> moov = findMoov(opened, Occurrence::first);
    if (!moov)
        throw PatchError::malformedFile();
    const QByteArray bytes = readAtom(opened, *moov);
    QList<Atom> traks = children(bytes, Range{moov->headerLength, bytes.size()});
    traks.removeIf([](const Atom &atom) { return atom.type != u"trak"; });
    // No chapter reference, or one naming an id that no track has, gives an empty result; a file
    // without moov throws.
    const std::optional<quint32> id = chapterTrackId(bytes, traks);
    if (!id)
        return std::nullopt;
    for (const Atom &trak : traks) {
        if (trackId(bytes, trak) == *id)
            return describe(bytes, trak);
    }
    return std::nullopt;
}

std::optional<qint64> readSoundSampleCount(const QUrl &file, qint64 largestMoov)
{
    const InPlaceFile opened(file, InPlaceFile::Mode::read);
    const std::optional<Location> moov = findMoov(opened, Occurrence::first);
    if (!moov)
        throw PatchError::malformedFile();
    // Tested before readAtom, so a moov above the caller's limit is never loaded into memory.
    if (moov->size > largestMoov)
        return std::nullopt;
    const QByteArray bytes = readAtom(opened, *moov);
    const Range body{moov->headerLength, bytes.size()};
    // "mvex" announces movie fragments, whose samples are listed outside moov, so a count taken
    // from here could fall short.
    if (child(bytes, u"mvex", body))
        return std::nullopt;
    for (const Atom &trak : children(bytes, body)) {
        const std::optional<Atom> mdia = trak.type == u"trak" ? child(bytes, u"mdia", trak.body) : std::nullopt;
        if (!mdia || !handledAs(bytes, *mdia, u"soun"))
            continue;
        const Atom minf = required(bytes, u"minf", mdia->body);
        // The first sound track decides; later ones are not looked at.
        return sampleCount(bytes, required(bytes, u"stbl", minf.body));
    }
    return std::nullopt;
}

} // namespace MP4ChapterLanguage

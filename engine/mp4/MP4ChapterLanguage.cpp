#include "MP4ChapterLanguage.h"

#include "mp4/InPlaceFile.h"

#include <algorithm>
#include <limits>

namespace MP4ChapterLanguage {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::child;
using MP4Atoms::children;
using MP4Atoms::read32;

// Whether a track's media handler is of `type` ("soun", "text"): the handler type follows the
// version-and-flags word and the pre-defined word of the handler atom.
bool handledAs(const QByteArray &moov, const Atom &mdia, QByteArrayView type)
{
    const std::optional<Atom> hdlr = child(moov, "hdlr", mdia.body);
    return hdlr && hdlr->body.length() >= 12 && QByteArrayView(moov).sliced(hdlr->body.lower + 8, 4) == type;
}

// The position of the language field inside a media header: after version and flags, creation and
// modification times, time scale and duration, which are 64-bit in version 1 and 32-bit otherwise.
qsizetype languageField(const QByteArray &moov, const Atom &mdhd)
{
    const int version = mdhd.body.length() > 0 ? quint8(moov[mdhd.body.lower]) : 0;
    const qsizetype position = mdhd.body.lower + (version == 1 ? 32 : 20);
    if (position + 2 > mdhd.body.upper)
        throw PatchError::malformedFile();
    return position;
}

Atom required(const QByteArray &bytes, QByteArrayView type, Range range)
{
    const std::optional<Atom> atom = child(bytes, type, range);
    if (!atom)
        throw PatchError::malformedFile();
    return *atom;
}

// The track id in a track header: after version and flags and the two times (64-bit in version 1).
quint32 trackId(const QByteArray &moov, const Atom &trak)
{
    const Atom tkhd = required(moov, "tkhd", trak.body);
    const int version = tkhd.body.length() > 0 ? quint8(moov[tkhd.body.lower]) : 0;
    const qsizetype position = tkhd.body.lower + (version == 1 ? 20 : 12);
    if (position + 4 > tkhd.body.upper)
        throw PatchError::malformedFile();
    return read32(moov, position);
}

// The first track id named by a "chap" reference of any track.
std::optional<quint32> chapterTrackId(const QByteArray &moov, const QList<Atom> &traks)
{
    for (const Atom &trak : traks) {
        const std::optional<Atom> tref = child(moov, "tref", trak.body);
        const std::optional<Atom> chap = tref ? child(moov, "chap", tref->body) : std::nullopt;
        if (chap && chap->body.length() >= 4)
            return read32(moov, chap->body.lower);
    }
    return std::nullopt;
}

// The sample count of a sample table: the sample-size box's count, else the sum of the time-to-sample
// entries, whose number must fit in the box.
qint64 sampleCount(const QByteArray &moov, const Atom &stbl)
{
    std::optional<Atom> sizes = child(moov, "stsz", stbl.body);
    if (!sizes)
        sizes = child(moov, "stz2", stbl.body);
    if (sizes) {
        if (sizes->body.length() < 12)
            throw PatchError::malformedFile();
        return read32(moov, sizes->body.lower + 8);
    }
    const Atom stts = required(moov, "stts", stbl.body);
    if (stts.body.length() < 8)
        throw PatchError::malformedFile();
    const quint32 entries = read32(moov, stts.body.lower + 4);
    if (entries > quint64(stts.body.length() - 8) / 8)
        throw PatchError::malformedFile();
    qint64 total = 0;
    for (quint32 index = 0; index < entries; ++index)
        total += read32(moov, stts.body.lower + 8 + qsizetype(index) * 8);
    return total;
}

ChapterTrack describe(const QByteArray &moov, const Atom &trak)
{
    const Atom mdia = required(moov, "mdia", trak.body);
    const Atom mdhd = required(moov, "mdhd", mdia.body);
    const qsizetype language = languageField(moov, mdhd);
    const Atom minf = required(moov, "minf", mdia.body);
    const Atom stbl = required(moov, "stbl", minf.body);
    return ChapterTrack{unpack(quint16(quint8(moov[language]) << 8 | quint8(moov[language + 1]))), sampleCount(moov, stbl)};
}

} // namespace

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

quint16 pack(const QString &code)
{
    const QList<uint> letters = code.toLower().toUcs4();
    const bool valid = letters.size() == 3
        && std::all_of(letters.begin(), letters.end(), [](uint letter) { return letter >= 'a' && letter <= 'z'; });
    if (!valid)
        throw PatchError::invalidLanguageCode(code);
    return quint16((letters[0] - 0x60) << 10 | (letters[1] - 0x60) << 5 | (letters[2] - 0x60));
}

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

std::optional<qsizetype> chapterLanguageOffset(const QByteArray &moov, Range body)
{
    for (const Atom &trak : children(moov, body)) {
        if (trak.type != "trak")
            continue;
        const std::optional<Atom> mdia = child(moov, "mdia", trak.body);
        if (!mdia)
            continue;
        const std::optional<Atom> mdhd = child(moov, "mdhd", mdia->body);
        if (!mdhd || !handledAs(moov, *mdia, "text"))
            continue;
        return languageField(moov, *mdhd);
    }
    return std::nullopt;
}

namespace {

// Runs a reading of the file's atoms, a malformed atom failing as a malformed file.
template <typename Body>
auto readingAtoms(Body body)
{
    try {
        return body();
    } catch (const MP4Atoms::MalformedAtom &) {
        throw PatchError::malformedFile();
    }
}

} // namespace

void set(const QString &code, const QUrl &file)
{
    readingAtoms([&] {
        const quint16 packed = pack(code);
        InPlaceFile patched(file, InPlaceFile::Mode::update);
        const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(patched, MP4Atoms::Occurrence::first);
        if (!moov)
            throw PatchError::malformedFile();
        const QByteArray bytes = MP4Atoms::readAtom(patched, *moov);
        const std::optional<qsizetype> offset = chapterLanguageOffset(bytes, Range{moov->headerLength, bytes.size()});
        if (!offset)
            throw PatchError::chapterTrackNotFound();
        const QByteArray original = bytes.mid(*offset, 2);
        const char field[] = {char(packed >> 8), char(packed & 0xFF)};
        const QByteArray value(field, 2);
        if (value == original)
            return;
        patched.replace(moov->offset + *offset, original, value);
        patched.commit();
    });
}

std::optional<ChapterTrack> readChapterTrack(const QUrl &file)
{
    return readingAtoms([&]() -> std::optional<ChapterTrack> {
        const InPlaceFile opened(file, InPlaceFile::Mode::read);
        const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(opened, MP4Atoms::Occurrence::first);
        if (!moov)
            throw PatchError::malformedFile();
        const QByteArray bytes = MP4Atoms::readAtom(opened, *moov);
        QList<Atom> traks = children(bytes, Range{moov->headerLength, bytes.size()});
        traks.removeIf([](const Atom &atom) { return atom.type != "trak"; });
        const std::optional<quint32> id = chapterTrackId(bytes, traks);
        if (!id)
            return std::nullopt;
        for (const Atom &trak : traks) {
            if (trackId(bytes, trak) == *id)
                return describe(bytes, trak);
        }
        return std::nullopt;
    });
}

namespace {

// The "stbl" and "mdhd" atoms of the first sound track of the file's "moov", read whole.
struct SoundTrack
{
    QByteArray moov;
    std::optional<Atom> mdhd;
    Atom stbl;
};

std::optional<SoundTrack> readSoundTrack(const QUrl &file, qint64 largestMoov)
{
    const InPlaceFile opened(file, InPlaceFile::Mode::read);
    const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(opened, MP4Atoms::Occurrence::first);
    if (!moov)
        throw PatchError::malformedFile();
    if (moov->size > largestMoov)
        return std::nullopt;
    QByteArray bytes = MP4Atoms::readAtom(opened, *moov);
    const Range body{moov->headerLength, bytes.size()};
    if (child(bytes, "mvex", body))
        return std::nullopt;
    for (const Atom &trak : children(bytes, body)) {
        const std::optional<Atom> mdia = trak.type == "trak" ? child(bytes, "mdia", trak.body) : std::nullopt;
        if (!mdia || !handledAs(bytes, *mdia, "soun"))
            continue;
        const std::optional<Atom> mdhd = child(bytes, "mdhd", mdia->body);
        const Atom minf = required(bytes, "minf", mdia->body);
        const Atom stbl = required(bytes, "stbl", minf.body);
        return SoundTrack{std::move(bytes), mdhd, stbl};
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> readSoundSampleCount(const QUrl &file, qint64 largestMoov)
{
    return readingAtoms([&]() -> std::optional<qint64> {
        const std::optional<SoundTrack> track = readSoundTrack(file, largestMoov);
        if (!track)
            return std::nullopt;
        return sampleCount(track->moov, track->stbl);
    });
}

std::optional<SoundTiming> readSoundTiming(const QUrl &file, qint64 largestMoov)
{
    return readingAtoms([&]() -> std::optional<SoundTiming> {
        const std::optional<SoundTrack> track = readSoundTrack(file, largestMoov);
        if (!track)
            return std::nullopt;
        const QByteArray &moov = track->moov;
        if (!track->mdhd || track->mdhd->body.length() < 4)
            throw PatchError::malformedFile();
        // Version 0 keeps 32-bit times, version 1 64-bit ones, ahead of the time scale.
        const Range mdhd = track->mdhd->body;
        const qsizetype scale = mdhd.lower + (quint8(moov[mdhd.lower]) == 1 ? 20 : 12);
        if (scale + 4 > mdhd.upper)
            throw PatchError::malformedFile();
        const Atom stts = required(moov, "stts", track->stbl.body);
        if (stts.body.length() < 8)
            throw PatchError::malformedFile();
        const quint32 entries = read32(moov, stts.body.lower + 4);
        if (entries > quint64(stts.body.length() - 8) / 8)
            throw PatchError::malformedFile();
        SoundTiming timing{read32(moov, scale), {}};
        for (quint32 index = 0; index < entries; ++index) {
            const qsizetype at = stts.body.lower + 8 + qsizetype(index) * 8;
            timing.runs.append(SampleRun{read32(moov, at), read32(moov, at + 4)});
        }
        return timing;
    });
}

} // namespace MP4ChapterLanguage

/*
 * Overwrites the two-byte language field of a file's first "text" track in place. set() packs the
 * code, reads the whole "moov" atom into memory and has chapterLanguageOffset() find the field in
 * that copy, then turns the position into one in the file and patches there. A malformed atom
 * surfaces as PatchError, while other exceptions pass through unchanged.
 */
#include "MP4ChapterLanguage.h"

#include "mp4/InPlaceFile.h"

#include <algorithm>

namespace MP4ChapterLanguage {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::child;
using MP4Atoms::children;
using MP4TrackReader::handledAs;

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

PatchError::PatchError(Kind kind, const QString &code)
    : m_kind(kind)
    , m_code(code)
{
    // The text is built here so that the noexcept what() only has to hand out a stored string.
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
    // "eng" gives 5 << 10 | 14 << 5 | 7 = 0x15C7. No letter exceeds 26, so the top bit stays 0.
    return quint16((letters[0] - 0x60) << 10 | (letters[1] - 0x60) << 5 | (letters[2] - 0x60));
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
        // The first match decides: a field that does not fit ends the search with an error instead
        // of moving on to a later text track.
        return readingAtoms([&] { return MP4TrackReader::languageField(moov, *mdhd); });
    }
    return std::nullopt;
}

void set(const QString &code, const QUrl &file)
{
    readingAtoms([&] {
        // Packing comes first, so a refused code throws before the file is opened for update.
        const quint16 packed = pack(code);
        InPlaceFile patched(file, InPlaceFile::Mode::update);
        const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(patched, MP4Atoms::Occurrence::first);
        if (!moov)
            throw PatchError::malformedFile();
        const QByteArray bytes = MP4Atoms::readAtom(patched, *moov);
        // Positions count from the atom's own header, so adding moov->offset gives the file
        // position: 300 in a "moov" at 4000 is 4300.
        const std::optional<qsizetype> offset = chapterLanguageOffset(bytes, Range{moov->headerLength, bytes.size()});
        if (!offset)
            throw PatchError::chapterTrackNotFound();
        const QByteArray original = bytes.mid(*offset, 2);
        const char field[] = {char(packed >> 8), char(packed & 0xFF)};
        const QByteArray value(field, 2);
        // The language is already set, so nothing is replaced or committed.
        if (value == original)
            return;
        patched.replace(moov->offset + *offset, original, value);
        patched.commit();
    });
}

} // namespace MP4ChapterLanguage

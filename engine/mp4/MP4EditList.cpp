#include "MP4EditList.h"

#include "InPlaceFile.h"

#include <algorithm>
#include <array>

namespace MP4EditList {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::MalformedAtom;
using MP4Atoms::Range;
using MP4Atoms::child;
using MP4Atoms::read32;
using MP4Atoms::read64;

// The samples that AAC encoders put ahead of the audio: none, ffmpeg's and FAAC's one frame, the
// Fraunhofer encoder's two, Apple's 2112.
constexpr std::array<qint64, 4> encoderPriming{0, 1024, 2048, 2112};

bool isSoundTrack(const QByteArray &moov, const Atom &mdia)
{
    // The handler type follows the version-and-flags word and the pre-defined word.
    const std::optional<Atom> hdlr = child(moov, "hdlr", mdia.body);
    return hdlr && hdlr->body.length() >= 12 && QByteArrayView(moov).sliced(hdlr->body.lower + 8, 4) == "soun";
}

int versionOf(const QByteArray &moov, const Atom &atom)
{
    if (atom.body.length() < 4)
        throw MalformedAtom();
    return quint8(moov[atom.body.lower]);
}

// The time scale follows version and flags and the two times, 64-bit in version 1.
quint32 mediaTimeScale(const QByteArray &moov, const Atom &mdhd)
{
    const qsizetype position = mdhd.body.lower + (versionOf(moov, mdhd) == 1 ? 20 : 12);
    if (position + 4 > mdhd.body.upper)
        throw MalformedAtom();
    return read32(moov, position);
}

// Each entry: the segment duration and the media time, 64-bit in version 1 and 32-bit otherwise,
// then the rate's integer and fraction parts, 16 bits each.
QList<Edit> edits(const QByteArray &moov, const Atom &elst)
{
    const bool wide = versionOf(moov, elst) == 1;
    if (elst.body.length() < 8)
        throw MalformedAtom();
    const quint32 count = read32(moov, elst.body.lower + 4);
    const qsizetype entrySize = wide ? 20 : 12;
    if (count > quint64(elst.body.length() - 8) / quint64(entrySize))
        throw MalformedAtom();
    QList<Edit> result;
    for (quint32 index = 0; index < count; ++index) {
        const qsizetype at = elst.body.lower + 8 + qsizetype(index) * entrySize;
        Edit edit;
        edit.segmentDuration = wide ? qint64(read64(moov, at)) : qint64(read32(moov, at));
        edit.mediaTime = wide ? qint64(read64(moov, at + 8)) : qint64(qint32(read32(moov, at + 4)));
        edit.mediaRate = qint32(read32(moov, at + (wide ? 16 : 8)));
        result.append(edit);
    }
    return result;
}

} // namespace

std::optional<SoundEdits> parse(const QByteArray &moov, Range body)
{
    for (const Atom &trak : MP4Atoms::children(moov, body)) {
        const std::optional<Atom> mdia = trak.type == "trak" ? child(moov, "mdia", trak.body) : std::nullopt;
        if (!mdia || !isSoundTrack(moov, *mdia))
            continue;
        const std::optional<Atom> mdhd = child(moov, "mdhd", mdia->body);
        if (!mdhd)
            throw MalformedAtom();
        SoundEdits track{mediaTimeScale(moov, *mdhd), {}};
        if (const std::optional<Atom> elst = MP4Atoms::path(moov, trak.body, {"edts", "elst"}))
            track.edits = edits(moov, *elst);
        return track;
    }
    return std::nullopt;
}

std::optional<SoundEdits> read(const QUrl &file, qint64 largestMoov)
{
    const InPlaceFile opened(file, InPlaceFile::Mode::read);
    const std::optional<MP4Atoms::Location> moov = MP4Atoms::findMoov(opened, MP4Atoms::Occurrence::first);
    if (!moov || moov->size > largestMoov)
        return std::nullopt;
    const QByteArray bytes = MP4Atoms::readAtom(opened, *moov);
    return parse(bytes, Range{moov->headerLength, bytes.size()});
}

bool startsAtPriming(const SoundEdits &track, int sampleRate)
{
    if (track.edits.isEmpty())
        return true;
    if (track.edits.size() != 1 || track.mediaTimeScale == 0 || sampleRate <= 0)
        return false;
    const Edit &edit = track.edits.first();
    if (edit.mediaRate != 0x10000 || edit.mediaTime < 0 || edit.mediaTime > qint64(track.mediaTimeScale))
        return false;
    // The media time in samples, compared without rounding.
    return std::any_of(encoderPriming.begin(), encoderPriming.end(), [&](qint64 samples) {
        return edit.mediaTime * sampleRate == samples * qint64(track.mediaTimeScale);
    });
}

} // namespace MP4EditList

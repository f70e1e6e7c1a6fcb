#include "MP4EditList.h"

#include "InPlaceFile.h"
#include "mp4/MP4TrackReader.h"

#include <algorithm>

namespace MP4EditList {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::MalformedAtom;
using MP4Atoms::Range;
using MP4Atoms::child;
using MP4Atoms::read32;
using MP4Atoms::read64;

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

// The time scale of a movie or media header follows version and flags and the two times, 64-bit
// in version 1.
quint32 timeScale(const QByteArray &moov, const Atom &header)
{
    const qsizetype position = header.body.lower + (versionOf(moov, header) == 1 ? 20 : 12);
    if (position + 4 > header.body.upper)
        throw MalformedAtom();
    return read32(moov, position);
}

// `value` × `numerator` / `denominator`, rounded to the nearest; nothing when it does not fit, or
// when `exact` and the quotient is not whole.
std::optional<qint64> scaled(qint64 value, qint64 numerator, qint64 denominator, bool exact)
{
    qint64 product = 0;
    if (value < 0 || numerator <= 0 || denominator <= 0 || __builtin_mul_overflow(value, numerator, &product))
        return std::nullopt;
    if (exact && product % denominator != 0)
        return std::nullopt;
    return product / denominator + (product % denominator >= denominator - product % denominator ? 1 : 0);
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

// Whether a player reads some of a track's samples from another file: a sample description of the
// track's media information `minf` names a data reference (counted from 1) that is not marked as the
// file itself, or that names a file all the same. An entry for the file itself is its version and
// flags alone; whatever follows them (a URL, an alias record, a path) is a name ffmpeg may follow
// whatever the flag says.
bool samplesElsewhere(const QByteArray &moov, const Atom &minf)
{
    const std::optional<Atom> dref = MP4Atoms::path(moov, minf.body, {"dinf", "dref"});
    const std::optional<Atom> stsd = MP4Atoms::path(moov, minf.body, {"stbl", "stsd"});
    if (!dref || !stsd || dref->body.length() < 8 || stsd->body.length() < 8)
        return false;
    const QList<Atom> references = MP4Atoms::children(moov, Range{dref->body.lower + 8, dref->body.upper});
    constexpr quint32 selfContained = 0x000001;
    for (const Atom &description : MP4Atoms::children(moov, Range{stsd->body.lower + 8, stsd->body.upper})) {
        // Six reserved bytes, then the 16-bit index of its data reference.
        if (description.body.length() < 8)
            throw MalformedAtom();
        const qsizetype index = qsizetype(read32(moov, description.body.lower + 4) & 0xFFFF);
        if (index < 1 || index > references.size())
            continue;
        const Atom &reference = references[index - 1];
        if (reference.body.length() < 4 || (read32(moov, reference.body.lower) & selfContained) == 0)
            return true;
        const QByteArrayView name = QByteArrayView(moov).sliced(reference.body.lower + 4, reference.body.length() - 4);
        if (std::any_of(name.begin(), name.end(), [](char byte) { return byte != 0; }))
            return true;
    }
    return false;
}

// The media of the track `trak` when a player reads it as sound.
std::optional<Atom> soundMedia(const QByteArray &moov, const Atom &trak)
{
    const std::optional<Atom> mdia = trak.type == "trak" ? child(moov, "mdia", trak.body) : std::nullopt;
    if (!mdia || !isSoundTrack(moov, *mdia))
        return std::nullopt;
    return mdia;
}

} // namespace

std::optional<SoundEdits> parse(const QByteArray &moov, Range body)
{
    std::optional<SoundEdits> first;
    bool elsewhere = false;
    for (const Atom &trak : MP4Atoms::children(moov, body)) {
        const std::optional<Atom> mdia = soundMedia(moov, trak);
        if (!mdia)
            continue;
        if (const std::optional<Atom> minf = child(moov, "minf", mdia->body))
            elsewhere = elsewhere || samplesElsewhere(moov, *minf);
        if (first)
            continue;
        const std::optional<Atom> mdhd = child(moov, "mdhd", mdia->body);
        if (!mdhd)
            throw MalformedAtom();
        first = SoundEdits{timeScale(moov, *mdhd), {}, 0};
        if (const std::optional<Atom> elst = MP4Atoms::path(moov, trak.body, {"edts", "elst"}))
            first->edits = edits(moov, *elst);
        if (const std::optional<Atom> mvhd = child(moov, "mvhd", body))
            first->movieTimeScale = timeScale(moov, *mvhd);
    }
    if (first)
        first->samplesElsewhere = elsewhere;
    return first;
}

std::optional<SoundEdits> read(const QUrl &file, qint64 largestMoov)
{
    return read(InPlaceFile(file, InPlaceFile::Mode::read), largestMoov);
}

std::optional<SoundEdits> read(const InPlaceFile &file, qint64 largestMoov)
{
    const std::optional<MP4TrackReader::Movie> movie = MP4TrackReader::readTracks(file, largestMoov);
    if (!movie)
        return std::nullopt;
    return parse(movie->bytes, movie->body);
}

std::optional<AudioFileInfo::EditedAudio> edited(const SoundEdits &track, int sampleRate)
{
    if (track.edits.isEmpty())
        return std::nullopt;
    AudioFileInfo::EditedAudio result;
    const Edit &edit = track.edits.first();
    if (track.edits.size() != 1 || edit.mediaRate != 0x10000)
        return result;
    // The start in samples without rounding: a start inside a sample is none a copy can keep.
    const std::optional<qint64> start = scaled(edit.mediaTime, sampleRate, track.mediaTimeScale, true);
    if (!start)
        return result;
    result.single = true;
    result.start = *start;
    // A duration of 0 leaves the length to the media.
    qint64 end = 0;
    if (const std::optional<qint64> length = scaled(edit.segmentDuration, sampleRate, track.movieTimeScale, false);
        length && *length > 0 && !__builtin_add_overflow(*start, *length, &end))
        result.end = end;
    return result;
}

bool startsAtPriming(const SoundEdits &track, int sampleRate)
{
    const std::optional<AudioFileInfo::EditedAudio> edit = edited(track, sampleRate);
    return !edit || !edit->hidesAudio();
}

} // namespace MP4EditList

#pragma once

#include "model/AudioFileInfo.h"
#include "mp4/MP4Atoms.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

class InPlaceFile;

// The edit list of an MPEG-4 file's first sound track: which stretch of its stored samples a player
// plays, and at what rate.
namespace MP4EditList {

struct Edit
{
    // In the movie's time scale.
    qint64 segmentDuration = 0;
    // Where the edit starts in the stored samples, in the track's media time scale; -1 for an
    // empty edit, which plays nothing for its duration.
    qint64 mediaTime = 0;
    // 16.16 fixed point; 0x10000 plays at normal speed.
    qint32 mediaRate = 0x10000;

    bool operator==(const Edit &) const = default;
};

struct SoundEdits
{
    quint32 mediaTimeScale = 0;
    // Empty when the track has no edit list: it plays every stored sample.
    QList<Edit> edits;
    // The movie header's, in which the edits' durations are; 0 when the movie has no header.
    quint32 movieTimeScale = 0;
    // Whether a player may read samples of a sound track, this one or another, from another file:
    // one of its sample descriptions names a data reference (an alias or a URL) that is not marked
    // as the file itself, or that names a file whatever it is marked as.
    bool samplesElsewhere = false;

    bool operator==(const SoundEdits &) const = default;
};

// The edits of the first sound track in `body` of `moov`, or nothing when it holds no sound track;
// whether samples lie elsewhere is told of every sound track.
// Throws MP4Atoms::MalformedAtom when the movie header, the track's media header or its edit list
// does not fit in its atom, or a sample description names a data reference past its header.
std::optional<SoundEdits> parse(const QByteArray &moov, MP4Atoms::Range body);

// The edits of the first sound track of the file, read without the user data and metadata of the
// movie and its tracks (MP4TrackReader::readTracks()). Nothing when the file holds no sound track
// or its tracks are larger than `largestMoov` bytes. Throws MP4Atoms::MalformedAtom for a file
// whose atoms cannot be read, std::system_error for errors of the file.
std::optional<SoundEdits> read(const QUrl &file, qint64 largestMoov);
std::optional<SoundEdits> read(const InPlaceFile &file, qint64 largestMoov);

// What the track's edit list has a player play of its stored samples, counted at `sampleRate`;
// nothing when the track has no edit list.
std::optional<AudioFileInfo::EditedAudio> edited(const SoundEdits &track, int sampleRate);

// Whether the track plays, at normal speed and in one edit, its stored samples from no further in
// than an AAC encoder's priming and one frame past it at `sampleRate`. A copy of its frames then
// holds nothing a player skips but that priming and a few milliseconds, which the copy's first
// chapter keeps.
bool startsAtPriming(const SoundEdits &track, int sampleRate);

} // namespace MP4EditList

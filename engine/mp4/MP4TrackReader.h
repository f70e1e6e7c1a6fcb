#pragma once

#include "mp4/MP4Atoms.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class InPlaceFile;

// Reads the tracks of a finished MPEG-4 file's "moov" atom: their handlers, ids and languages, and
// the sample counts and timing their sample tables list. A file that holds no "moov" atom, or a
// track that lacks an atom it must hold, throws MP4Atoms::MalformedAtom as a cut-short header does;
// errors of the file pass through as std::system_error.
namespace MP4TrackReader {

using MP4Atoms::Atom;
using MP4Atoms::Range;

// What a finished file holds for its chapters: the chapter track's language (the three-letter code,
// empty when the field holds no such code) and its number of samples, one per chapter.
struct ChapterTrack
{
    QString language;
    qint64 sampleCount = 0;

    bool operator==(const ChapterTrack &) const = default;
};

// A run of `count` samples of `delta` time units each in a time-to-sample table.
struct SampleRun
{
    quint32 count = 0;
    quint32 delta = 0;

    bool operator==(const SampleRun &) const = default;
};

// The time-to-sample table of the first sound track of an MPEG-4 file, with the track's time scale.
struct SoundTiming
{
    quint32 timeScale = 0;
    QList<SampleRun> runs;
};

// The first atom of exactly `type` in `range` of `bytes`; throws MalformedAtom when there is none.
Atom required(const QByteArray &bytes, QByteArrayView type, Range range);

// Whether a track's media atom `mdia` has a handler of `type` ("soun", "text").
bool handledAs(const QByteArray &moov, const Atom &mdia, QByteArrayView type);

// The position in `moov` of the language field of the media header `mdhd`. Throws MalformedAtom
// when the field does not fit inside the header.
qsizetype languageField(const QByteArray &moov, const Atom &mdhd);

// The code of a packed language (five bits per letter, a = 1), or an empty string when it holds no
// three letters a to z.
QString unpack(quint16 packed);

// The track id in the track atom `trak`.
quint32 trackId(const QByteArray &moov, const Atom &trak);

// The sample count of the sample table `stbl`: the sample-size box's count, else the sum of the
// time-to-sample entries.
qint64 sampleCount(const QByteArray &moov, const Atom &stbl);

// The chapter track of a finished file: the track that another track names in its "chap" reference.
// Nothing when no track refers to one that exists.
std::optional<ChapterTrack> readChapterTrack(const QUrl &file);

// The largest "moov" atom the builder reads into memory; beyond it the caller finds another way.
inline constexpr qint64 largestMoovRead = 64 << 20;

// A "moov" atom read into memory, and the range of its children.
struct Movie
{
    QByteArray bytes;
    Range body;
};

// The first "moov" atom of the file as its tracks' readers need it: its movie header, the marker of
// a fragmented file and its tracks, each track without its user data and metadata, where tags and
// cover pictures lie, so that no picture is read. Nothing when that is more than `largestRead`
// bytes. Throws MalformedAtom when the file holds no "moov" atom or ends inside one of these atoms.
std::optional<Movie> readTracks(const InPlaceFile &file, qint64 largestRead);

// The number of samples of the first sound track of an MPEG-4 file, as its sample table lists them.
// Nothing when the file holds no sound track, is fragmented (its samples are listed outside the
// "moov" atom) or its tracks are larger than `largestMoov` bytes (readTracks()).
std::optional<qint64> readSoundSampleCount(const QUrl &file, qint64 largestMoov);

// The timing of the first sound track as readSoundSampleCount() finds that track, with the same
// conditions for giving nothing.
std::optional<SoundTiming> readSoundTiming(const QUrl &file, qint64 largestMoov);

} // namespace MP4TrackReader

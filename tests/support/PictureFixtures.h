#pragma once

#include "tools/FFmpegTools.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Audio files that carry attached pictures in each of the places ffmpeg loads them from, made at
// test time from ffmpeg's own files. A picture is a small PNG followed by as many zero bytes as asked,
// which decoders read as the PNG and which the file keeps as a hole: a picture of hundreds of
// megabytes takes almost no room on disk.
namespace PictureFixtures {

enum class Kind {
    // MPEG-4 item lists under the movie's user data, under the movie itself, and under a track's
    // user data.
    m4aUserData,
    m4aMeta,
    m4aTrack,
    // ID3v2 tags of versions 2.2, 2.3 and 2.4 ahead of MP3 audio.
    mp3v22,
    mp3v23,
    mp3v24,
    // Picture blocks of FLAC metadata.
    flac,
    // A Matroska attachment.
    mka,
    // METADATA_BLOCK_PICTURE comments of Ogg Vorbis and Opus.
    oggVorbis,
    opus,
    // ID3v2 tags in the chunks of AIFF and WAV files.
    aiff,
    wav,
};

inline constexpr Kind kinds[] = {Kind::m4aUserData, Kind::m4aMeta, Kind::m4aTrack, Kind::mp3v22, Kind::mp3v23,
                                 Kind::mp3v24,      Kind::flac,    Kind::mka,      Kind::oggVorbis, Kind::opus,
                                 Kind::aiff,        Kind::wav};

// A name for the kind, and the file name extension its files take.
const char *name(Kind kind);
QString extension(Kind kind);

// Makes at `path`, with `tools`' ffmpeg, a file of `kind` holding `seconds` of a 440 Hz tone in
// stereo, tagged with the title "Pictured", and `pictures` attached pictures of the PNG and `padding`
// zero bytes each (a FLAC picture block and an ID3v2.2 frame hold at most 16 MiB, an ID3v2 tag
// 256 MiB in all). Fills `error` and gives false when it cannot.
bool make(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int pictures = 1,
          QString *error = nullptr);

// The PNG every picture starts with.
QByteArray png();

// A file's contents as pieces: bytes, each followed by as many zero bytes, which are left a hole.
struct Piece
{
    QByteArray bytes;
    qint64 zeros = 0;
};
bool writeSparse(const QString &path, const QList<Piece> &pieces);

// Makes every aligned block of 64 KiB of zero bytes of the file at `path` a hole.
bool punchZeroBlocks(const QString &path);

// The bytes of the file at `path` that take room on disk.
qint64 allocatedBytes(const QString &path);

} // namespace PictureFixtures

#pragma once

#include "model/AudioFileInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <optional>

// What a source file's container tells before any of its audio is decoded: what kind of container
// it is, how many samples its first audio stream decodes to where the container stores that
// exactly, whether it states its length at all, how much of that length a decoder gives by design,
// and whether ffmpeg finds any sample in it exactly when it seeks.
struct SourceContainer
{
    enum class Kind { unknown, mpeg4, flac, ogg, wav, aiff, mp3, matroska, asf, caf, wavpack, tta };

    Kind kind = Kind::unknown;
    // The samples ffmpeg decodes from the whole first audio stream: an MP3 file's gapless header
    // (its frames less the encoder's delay and padding), FLAC's stream info, or the AAC frames of an
    // MPEG-4 sound track, each decoded whole, less what its edit list skips at the start. Nothing
    // where the count must be learnt by decoding.
    std::optional<qint64> storedSamples;
    // The length that analysis found is the one the header states, not one guessed from the bit rate
    // of the first frames: every kind but a plain MP3 (whose stated length is its gapless header's
    // count), a Matroska file only with a duration in its segment's info, an ASF file only when it
    // is no broadcast.
    bool statesLength = false;
    // The container gives every packet its exact place in samples, so that a reader that seeks to a
    // sample starts exactly there: MPEG-4, FLAC, WAV, AIFF and plain MP3 (which ffmpeg seeks by
    // reading its frames from the start). Not Matroska or ASF, which keep milliseconds, nor Ogg,
    // where ffmpeg may land a few hundred samples off or, in a stream cut from another, thousands.
    bool seeksExactly = false;
    // The size of the file, and the least size its header gives the whole file where it tells one:
    // an MP3 gapless header's byte count, the end of the last top-level MPEG-4 atom, the end of a
    // Matroska segment of known size, the end of an ASF data object. A file shorter than that was
    // cut short.
    qint64 bytes = 0;
    std::optional<qint64> statedBytes;
    // The samples an Ogg Opus header has a decoder drop at the start (its pre-skip, at 48 kHz),
    // which the length the container states counts; nothing where the header was not read.
    std::optional<qint64> preSkip;

    bool operator==(const SourceContainer &) const = default;

    // ffmpeg times an Ogg stream by its pages' granule positions, as a player does, only when its
    // reader starts with an input seek, even one to the start: from the start without one it also
    // gives the samples that the first page places before the start, which a stream copied from the
    // middle of another begins with.
    static bool readsFromASeek(Kind kind) { return kind == Kind::ogg; }
    bool readsFromASeek() const { return readsFromASeek(kind); }

    // The most samples at `sampleRate` by which what ffmpeg decodes of the first audio stream, of
    // `codec`, falls short by design of the length the container states: the decoder's delay (a
    // WMA frame, Opus's pre-skip), the part of the last frame that the container counts and the
    // decoder drops, and a length kept in milliseconds.
    qint64 shortfallByDesign(const QString &codec, int sampleRate) const;

    // The samples a player plays of the file at its own rate, from where its MPEG-4 edit list starts
    // to where it ends; nothing when the file has no such list or the list does not say.
    static std::optional<qint64> playedSamples(const AudioFileInfo &info);

    // Reads the container's header; an MPEG-4 track's count is taken only when its time scale is
    // `sampleRate`. A file that cannot be read, or whose header is not one of these, gives an
    // unknown kind that states nothing and seeks nowhere exactly.
    static SourceContainer read(const QUrl &file, int sampleRate);
    // The kind alone, from the file's first bytes; unknown for a file that cannot be read.
    static Kind kindOf(const QUrl &file);

    // The samples of an MP3 stream whose first frame, at the start of `bytes`, carries a gapless
    // header (Xing or Info with a LAME, Lavf or Lavc tag): frames × samples per frame, less the
    // encoder's delay and padding. Nothing for any other start.
    static std::optional<qint64> mp3GaplessSamples(QByteArrayView bytes);
    // The bytes of the MP3 stream whose first frame, at the start of `bytes`, carries a Xing or Info
    // header that counts them.
    static std::optional<qint64> mp3StreamBytes(QByteArrayView bytes);
    // The total samples of a FLAC stream's stream info, from the "fLaC" marker on; nothing when the
    // stream does not say.
    static std::optional<qint64> flacSamples(QByteArrayView bytes);
    // Where the segment of a Matroska file that starts with `bytes` ends, when its size is known.
    static std::optional<qint64> matroskaEnd(QByteArrayView bytes);
    // Whether a Matroska file that starts with `bytes` gives its segment a duration, in the
    // segment's info ahead of its first cluster.
    static bool matroskaStatesDuration(QByteArrayView bytes);
    // Whether an ASF file that starts with `bytes` states its play duration: its file properties
    // are not those of a broadcast, whose duration means nothing.
    static bool asfStatesDuration(QByteArrayView bytes);
    // The pre-skip of an Ogg stream whose first page, at the start of `bytes`, holds an Opus header.
    static std::optional<qint64> opusPreSkip(QByteArrayView bytes);
};

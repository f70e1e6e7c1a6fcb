#pragma once

#include "model/AudioFileInfo.h"

#include <QByteArrayView>
#include <QUrl>
#include <optional>

// What a source file's container tells before any of its audio is decoded: how many samples its
// first audio stream decodes to, where the container stores that exactly, and whether ffmpeg finds
// any sample in it exactly when it seeks.
struct SourceContainer
{
    // The samples ffmpeg decodes from the whole first audio stream: an MP3 file's gapless header
    // (its frames less the encoder's delay and padding), FLAC's stream info, or the AAC frames of an
    // MPEG-4 sound track, each decoded whole, less what its edit list skips at the start. Nothing
    // where the count must be learnt by decoding.
    std::optional<qint64> storedSamples;
    // The container gives every packet its exact place in samples, so that a reader that seeks to a
    // sample starts exactly there: MPEG-4, FLAC, Ogg, WAV, AIFF and plain MP3 (which ffmpeg seeks by
    // reading its frames from the start). Not Matroska or ASF, which keep milliseconds.
    bool seeksExactly = false;

    bool operator==(const SourceContainer &) const = default;

    // The samples a player plays of the file at its own rate, from where its MPEG-4 edit list starts
    // to where it ends; nothing when the file has no such list or the list does not say.
    static std::optional<qint64> playedSamples(const AudioFileInfo &info);

    // Reads the container's header; an MPEG-4 track's count is taken only when its time scale is
    // `sampleRate`. A file that cannot be read, or whose header is not one of these, gives nothing
    // stored and no exact seeking.
    static SourceContainer read(const QUrl &file, int sampleRate);

    // The samples of an MP3 stream whose first frame, at the start of `bytes`, carries a gapless
    // header (Xing or Info with a LAME, Lavf or Lavc tag): frames × samples per frame, less the
    // encoder's delay and padding. Nothing for any other start.
    static std::optional<qint64> mp3GaplessSamples(QByteArrayView bytes);
    // The total samples of a FLAC stream's stream info, from the "fLaC" marker on; nothing when the
    // stream does not say.
    static std::optional<qint64> flacSamples(QByteArrayView bytes);
};

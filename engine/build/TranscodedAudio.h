#pragma once

#include "build/AudioPipeline.h"
#include "build/StretchedTranscode.h"
#include "build/UnitRecord.h"
#include "build/WrittenAudio.h"
#include "model/EncodingSettings.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QUrl>
#include <stop_token>

// The transcoded book's audio. Encoded in stretches, it learns the units' lengths before it encodes,
// and its joined stream goes straight into the book's mux; one encoder writes an audio file that is
// muxed afterwards.
class TranscodedAudio
{
public:
    using Progress = AudioPipeline::Progress;

    explicit TranscodedAudio(FFmpegTools tools);

    // Encodes the units in stretches into the mux `into` prepares once their lengths are known, or,
    // for a short book or stretches that cannot be joined, with one encoder into the audio file
    // `output`.
    WrittenAudio write(const QList<UnitRecord> &units, const EncodingSettings &settings,
                       const StretchedTranscode::Into &into, const QUrl &output, const Progress &progress = {},
                       std::stop_token stop = {}) const;

    const FFmpegTools tools;
};

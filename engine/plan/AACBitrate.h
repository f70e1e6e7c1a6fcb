#pragma once

#include "model/EncodingSettings.h"

#include <QList>

// The AAC bit rate a build really uses. ffmpeg's `aac` encoder, the only AAC encoder here, lowers
// any rate above 6 bits per sample per channel to that limit without saying so; mapping the request
// onto the offered rates below the limit keeps the requested rate, the encoder's argument and the
// reported rate the same.
namespace AACBitrate {

// Above this sample rate (Hz) the requested bit rate is used as it is.
inline constexpr int restrictedUpToSampleRate = 48000;

// The offered bit rates (EncodingSettings::bitrates) that the encoder accepts at this rate and
// channel count, ascending; empty when none does or the input is not positive.
QList<int> applicable(int sampleRate, int channels);

// The bit rate the build uses for `settings`: the largest applicable rate not above the request,
// the smallest when the request is below them all, the request itself when none applies or the
// sample rate is above restrictedUpToSampleRate.
int effective(const EncodingSettings &settings);

} // namespace AACBitrate

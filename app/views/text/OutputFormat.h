#pragma once

#include "plan/BuildPlanner.h"
#include "model/EncodingSettings.h"

#include <QString>

// The Output card's description of the audio a build makes from the stored preferences.
namespace OutputFormat {

// The settings the card describes: the preferences as stored, any channel count but 1 read as
// stereo, always AAC with chapters.
EncodingSettings currentSettings(int sampleRate, int channels, int bitrate,
                                 EncodingSettings::Policy policy);

// "AAC · 128 kbps · 44.1 kHz · Stereo": the effective bit rate in whole kbps, the sample rate in
// kHz with at most one decimal in the user's locale.
QString formatDescription(const EncodingSettings &settings);

// "Audio · " and what a build would do: a copying plan's summary, else the format description
// (no plan yet, or one that re-encodes everything).
QString audioLine(const std::optional<BuildPlanner::Plan> &plan, const EncodingSettings &settings);

} // namespace OutputFormat

#pragma once

#include "build/AudioPipeline.h"
#include "build/BookAudio.h"
#include "plan/BuildPlanner.h"
#include "build/UnitRecord.h"
#include "model/EncodingSettings.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <stop_token>

// The hybrid book's audio: the units that are not copied are encoded first, each on its own, and
// then every unit is copied (CopiedAudio::write) into the book's mux. Its progress counts the
// seconds it re-encodes, then the copy, as ProgressBudget::hybrid shares them.
class HybridAudio
{
public:
    using Progress = AudioPipeline::Progress;

    explicit HybridAudio(FFmpegTools tools);

    // Encodes the units that are not copied to the plan's target format, each on its own, and gives
    // them with the copied ones, each with the frames of the file it is copied from.
    BookAudio::Sources sources(const QList<UnitRecord> &units, const BuildPlanner::Plan &plan,
                               const EncodingSettings &settings, const TempWorkspace &workspace,
                               const Progress &progress = {}, std::stop_token stop = {}) const;

    const FFmpegTools tools;
};

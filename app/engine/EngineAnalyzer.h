#pragma once

#include "state/AppEnvironment.h"
#include "tools/AudioAnalyzer.h"

// The analysis as the engine does it, with ffprobe.
class EngineAnalyzer : public AppEnvironment::Analyzer
{
public:
    void analyze(const FFmpegTools &tools, const QList<QUrl> &files, int maxConcurrent,
                 const AudioAnalysisHandler &onResult, std::stop_token stop) override;
};

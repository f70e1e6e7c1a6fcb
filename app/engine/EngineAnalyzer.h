#pragma once

#include "state/AppEnvironment.h"

// The analysis as the engine does it, with ffprobe.
class EngineAnalyzer : public AppEnvironment::Analyzer
{
public:
    void analyze(const FFmpegTools &tools, const QList<QUrl> &files, int maxConcurrent,
                 const AudioAnalyzer::ResultHandler &onResult, std::stop_token stop) override;
};

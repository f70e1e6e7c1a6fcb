/*
 * Runs each analysis on its own temporary AudioAnalyzer, which lives until analyze() returns.
 */
#include "EngineAnalyzer.h"

void EngineAnalyzer::analyze(const FFmpegTools &tools, const QList<QUrl> &files, int maxConcurrent,
                             const AudioAnalysisHandler &onResult, std::stop_token stop)
{
    AudioAnalyzer(tools).analyze(files, maxConcurrent, onResult, std::move(stop));
}

#pragma once

#include "state/AppEnvironment.h"

// The build as the engine does it: one M4BBuilder per build.
class EngineBuildRunner : public AppEnvironment::BuildRunner
{
public:
    BuildResult build(const FFmpegTools &tools, const QUrl &workspaceRoot, const Audiobook &book,
                      const EncodingSettings &settings, const QUrl &destinationFolder, const ProgressHandler &progress,
                      std::stop_token stop) override;
};

#pragma once

#include "state/AppEnvironment.h"

// The engine's leftovers swept and its tools asked for their version, with the log told of each.
class EngineHousekeeping : public AppEnvironment::Housekeeping
{
public:
    void removeLeftovers(const QUrl &workspaceRoot, const std::optional<QUrl> &destinationFolder) override;
    void logToolsVersion(const FFmpegTools &tools) override;
};

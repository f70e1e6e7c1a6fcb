#pragma once

#include "state/AppEnvironment.h"

// Cover normalising as the engine does it.
class EngineCoverNormaliser : public AppEnvironment::CoverNormaliser
{
public:
    CoverProcessor::Result normalize(const QByteArray &imageData, int maxSide, std::stop_token stop) override;
};

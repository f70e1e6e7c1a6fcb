/*
 * Hands the image straight to CoverProcessor; an exception thrown there reaches the caller.
 */
#include "EngineCoverNormaliser.h"

#include "tools/CoverProcessor.h"

CoverProcessor::Result EngineCoverNormaliser::normalize(const QByteArray &imageData, int maxSide, std::stop_token stop)
{
    return CoverProcessor::normalize(imageData, maxSide, stop);
}

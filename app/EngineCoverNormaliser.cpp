/*
 * Passes cover images to CoverProcessor and returns its result unchanged.
 */
#include "EngineCoverNormaliser.h"

CoverProcessor::Result EngineCoverNormaliser::normalize(const QByteArray &imageData, int maxSide)
{
    return CoverProcessor::normalize(imageData, maxSide);
}

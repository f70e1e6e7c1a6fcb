/*
 * Compares a book's length with that of its sources.
 */
#include "BuildResult.h"

#include <algorithm>

bool BuildResult::isShorterThanSources() const
{
    // Up to 600 s of source the minute decides, beyond that the tenth.
    return sourceDuration - duration > std::max(0.1 * sourceDuration, 60.0);
}

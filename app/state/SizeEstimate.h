#pragma once

#include "plan/BuildPlanner.h"
#include "model/Audiobook.h"
#include "model/EncodingSettings.h"

#include <QtGlobal>

// The size of the book a build would write, shown before the build.
namespace SizeEstimate {

// Bytes: each build unit's bits at its copied file's own bit rate (0 when unknown) or at the
// effective AAC rate of the plan's settings, times the unit's duration, plus the cover's bytes.
// Never negative; a sum that is not finite or does not fit is clamped to the 64-bit range.
qint64 estimatedSize(const Audiobook &book, const BuildPlanner::Plan &plan, const EncodingSettings &settings);

// Truncates toward zero, with no value above the largest qint64 and NaN or less than 0 as 0.
qint64 clampedBytes(double bytes);

} // namespace SizeEstimate

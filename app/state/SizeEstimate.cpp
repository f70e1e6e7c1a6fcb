/*
 * Predicts the byte size of a finished book by adding up bits per build unit as a double and
 * converting to an integer once at the end, so fractions of a byte are not dropped unit by unit.
 */
#include "SizeEstimate.h"

#include "plan/BuildUnit.h"
#include "plan/AACBitrate.h"

#include <cmath>
#include <limits>

namespace SizeEstimate {

qint64 clampedBytes(double bytes)
{
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(bytes) || bytes <= 0)
        return 0;
    // Positive infinity ends here too, before the cast that could not represent it.
    if (bytes >= limit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(bytes);
}

qint64 estimatedSize(const Audiobook &book, const BuildPlanner::Plan &plan, const EncodingSettings &settings)
{
    const double encoded = AACBitrate::effective(plan.encodingSettings(settings));
    const QList<BuildUnit> units = BuildUnit::units(book.chapters);
    double bits = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const double rate = plan.copiesFile(i) ? double(units[i].info.bitrate.value_or(0)) : encoded;
        bits += rate * units[i].info.duration;
    }
    const qint64 audio = clampedBytes(bits * 0.125);
    const qint64 cover = book.cover ? book.cover->imageData.size() : 0;
    // Compares against the maximum less the cover, because `audio + cover` could itself overflow
    // once the audio was clamped.
    return audio > std::numeric_limits<qint64>::max() - cover ? std::numeric_limits<qint64>::max() : audio + cover;
}

} // namespace SizeEstimate

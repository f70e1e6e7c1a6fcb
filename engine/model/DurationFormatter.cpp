#include "DurationFormatter.h"

#include <QLatin1Char>

#include <cmath>
#include <limits>

namespace DurationFormatter {

namespace {

struct Components
{
    qint64 hours;
    qint64 minutes;
    qint64 seconds;
};

Components components(double value)
{
    // Converting a double beyond qint64's range is undefined behaviour, so clamp first.
    // 2^63 itself is the first double past the maximum.
    constexpr double limit = 9223372036854775808.0;
    qint64 whole = 0;
    if (std::isfinite(value) && value > 0)
        whole = value >= limit ? std::numeric_limits<qint64>::max()
                               : static_cast<qint64>(std::floor(value));
    return {whole / 3600, whole / 60 % 60, whole % 60};
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString timestamp(double seconds)
{
    const Components c = components(seconds);
    return QStringLiteral("%1:%2:%3").arg(c.hours).arg(twoDigits(c.minutes), twoDigits(c.seconds));
}

QString clock(double seconds)
{
    const Components c = components(seconds);
    if (c.hours != 0)
        return timestamp(seconds);
    return QStringLiteral("%1:%2").arg(c.minutes).arg(twoDigits(c.seconds));
}

} // namespace DurationFormatter

#pragma once

#include <QString>

// The compact time texts of the user interface. A value that is not finite or is negative counts
// as 0; fractions of a second are dropped.
namespace DurationFormatter {

// "H:MM:SS", the hours with as many digits as needed.
QString timestamp(double seconds);

// "M:SS" under one hour, else the timestamp.
QString clock(double seconds);

} // namespace DurationFormatter

#pragma once

#include <QLocale>
#include <QString>

// Numbers, durations and sizes in the user's locale. Everything reads the locale through
// `locale()`, the default QLocale, so a test fixes them all with QLocale::setDefault.
namespace LocaleFormat {

QLocale locale();

// Hours and minutes with abbreviated unit names ("1 hr, 5 min"), units that are zero left out and
// the seconds rounded to the nearest minute; a total under half a minute reads as zero minutes.
QString hoursAndMinutes(double seconds);

// Hours, minutes and seconds with abbreviated unit names ("1 hr, 5 min, 3 sec"), units that are
// zero left out and the fraction of a second dropped; nothing at all reads as zero seconds.
QString duration(double seconds);

// A fraction of 1 as a whole percentage in the locale's percent style ("42%").
QString percent(double fraction);

// A byte count in decimal units (1 kB = 1000 bytes), "Zero bytes" for nothing.
QString fileSize(qint64 bytes);

} // namespace LocaleFormat

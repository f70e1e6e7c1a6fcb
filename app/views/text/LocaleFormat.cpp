/*
 * Turns durations and fractions into text through ICU, and byte counts through QLocale, looking
 * the locale up again on each call. The two duration functions split a total into units, keep
 * those worth showing and pass them to one shared formatter, along with a plain colon-separated
 * text to use if ICU reports an error. Durations and fractions that are not finite count as zero.
 */
#include "LocaleFormat.h"

#include <QCoreApplication>
#include <cmath>
#include <memory>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <utility>
#include <vector>

namespace {

icu::Locale icuLocale()
{
    const QLocale locale = LocaleFormat::locale();
    // The C locale has no unit names of its own; it reads as the English it stands for.
    if (locale.language() == QLocale::C)
        return icu::Locale::getEnglish();
    return icu::Locale(locale.name().toUtf8().constData());
}

// Both string types hold UTF-16, so the code units are copied as they are. The length is passed
// because ICU's buffer need not end in a null character.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString formatMeasures(const std::vector<std::pair<qint64, icu::MeasureUnit *(*)(UErrorCode &)>> &parts,
                       const QString &fallback)
{
    // ICU calls do nothing once the status holds an error, so one check at the end covers every
    // step.
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icuLocale(), UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    measures.reserve(parts.size());
    // Each pair holds a value and the ICU factory for its unit; the Measure takes ownership of the
    // unit the factory creates.
    for (const auto &[value, unit] : parts)
        measures.emplace_back(icu::Formattable(int64_t(value)), unit(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    return U_FAILURE(status) ? fallback : fromIcu(text);
}

} // namespace

QLocale LocaleFormat::locale()
{
    return QLocale();
}

QString LocaleFormat::hoursAndMinutes(double seconds)
{
    // Rounding comes before the split so that it carries into the hours: 3599 seconds become 60
    // minutes and read as one hour, not as 59 or 60 minutes.
    const qint64 minutes = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds / 60) : 0;
    const qint64 hours = minutes / 60;
    std::vector<std::pair<qint64, icu::MeasureUnit *(*)(UErrorCode &)>> parts;
    if (hours > 0)
        parts.emplace_back(hours, &icu::MeasureUnit::createHour);
    if (minutes % 60 > 0 || hours == 0)
        parts.emplace_back(minutes % 60, &icu::MeasureUnit::createMinute);
    return formatMeasures(parts, locale().toString(hours) + u':' + QString::number(minutes % 60).rightJustified(2, u'0'));
}

QString LocaleFormat::duration(double seconds)
{
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    std::vector<std::pair<qint64, icu::MeasureUnit *(*)(UErrorCode &)>> parts;
    if (hours > 0)
        parts.emplace_back(hours, &icu::MeasureUnit::createHour);
    if (minutes > 0)
        parts.emplace_back(minutes, &icu::MeasureUnit::createMinute);
    // Seconds also stand in when the total is zero, so the list of parts is never empty.
    if (rest > 0 || whole == 0)
        parts.emplace_back(rest, &icu::MeasureUnit::createSecond);
    return formatMeasures(parts, QStringLiteral("%1:%2:%3")
                                     .arg(hours)
                                     .arg(minutes, 2, 10, QLatin1Char('0'))
                                     .arg(rest, 2, 10, QLatin1Char('0')));
}

QString LocaleFormat::percent(double fraction)
{
    const double value = std::isfinite(fraction) ? fraction : 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icuLocale(), status));
    if (U_FAILURE(status) || !format)
        return locale().toString(std::round(value * 100), 'f', 0) + locale().percent();
    // ICU's percent style multiplies by 100 itself, so 0.42 goes in unscaled; the fallback above
    // has to scale it by hand.
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(value, text);
    return fromIcu(text);
}

QString LocaleFormat::fileSize(qint64 bytes)
{
    if (bytes <= 0)
        return QCoreApplication::translate("LocaleFormat", "Zero bytes");
    // Whole kilobytes, one decimal for megabytes, two beyond.
    const int precision = bytes < 1'000'000 ? 0 : bytes < 1'000'000'000 ? 1 : 2;
    return locale().formattedDataSize(bytes, precision, QLocale::DataSizeSIFormat);
}

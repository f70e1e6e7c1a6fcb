#include "LocaleFormat.h"

#include <QCoreApplication>
#include <cmath>
#include <memory>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace {

icu::Locale icuLocale()
{
    const QLocale locale = LocaleFormat::locale();
    // The C locale has no unit names of its own; it reads as the English it stands for.
    if (locale.language() == QLocale::C)
        return icu::Locale::getEnglish();
    return icu::Locale(locale.name().toUtf8().constData());
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QLocale LocaleFormat::locale()
{
    return QLocale();
}

QString LocaleFormat::hoursAndMinutes(double seconds)
{
    const qint64 minutes = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds / 60) : 0;
    const qint64 hours = minutes / 60;

    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icuLocale(), UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status),
                              status);
    if (minutes % 60 > 0 || hours == 0)
        measures.emplace_back(icu::Formattable(int64_t(minutes % 60)),
                              icu::MeasureUnit::createMinute(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return locale().toString(hours) + u':' + QString::number(minutes % 60).rightJustified(2, u'0');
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

/*
 * Turns the lines ffmpeg writes for its progress output into FFmpegProgress values. consume()
 * takes one line at a time and gathers time, speed and size in the members until the "progress"
 * line hands them out together, so lines must arrive in stream order. The isProgressLine()
 * overloads touch no state and only compare the key with a fixed list.
 */
#include "FFmpegProgressParser.h"

#include "model/TextRules.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

// Serves isProgressLine() alone: consume() compares its keys itself and reads five of these, so a
// key added in one place does not reach the other.
constexpr std::array<std::string_view, 12> knownKeys = {
    "frame", "fps", "stream_0_0_q", "bitrate", "total_size", "out_time_us",
    "out_time_ms", "out_time", "dup_frames", "drop_frames", "speed", "progress",
};

bool isKnownKey(std::string_view key)
{
    for (std::string_view known : knownKeys) {
        if (key == known)
            return true;
    }
    return false;
}

// The keys are ASCII, so any non-ASCII key simply fails to match.
std::string asciiKey(QStringView key)
{
    std::string result;
    result.reserve(size_t(key.size()));
    for (QChar c : key) {
        // The empty result equals no known key, so both callers treat the line as having an
        // unknown one.
        if (c.unicode() > 0x7f)
            return {};
        result.push_back(char(c.unicode()));
    }
    return result;
}

// A whole-text number in the C locale: optional sign, digits and, for a double, decimal point and
// exponent. Anything left over, "N/A", "inf" and "nan" fail.
template <typename Number>
std::optional<Number> parseNumber(QStringView text)
{
    constexpr bool decimal = std::is_floating_point_v<Number>;
    const QByteArray bytes = text.toLatin1();
    std::string_view view(bytes.constData(), size_t(bytes.size()));
    // std::from_chars takes a leading minus but no plus.
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    // std::from_chars would read "inf" and "nan" as doubles, so their letters are ruled out first.
    if (view.empty() || (decimal && view.find_first_not_of("0123456789.eE+-") != std::string_view::npos))
        return std::nullopt;
    Number value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // An overflowing integer sets the error; "12abc" stops early at "a". Both give nothing.
    if (error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    if constexpr (decimal) {
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return value;
}

} // namespace

bool FFmpegProgressParser::isProgressLine(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    return equals >= 0 && isKnownKey(asciiKey(line.first(equals)));
}

bool FFmpegProgressParser::isProgressLine(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    return equals >= 0 && isKnownKey(std::string_view(line.data(), size_t(equals)));
}

std::optional<FFmpegProgress> FFmpegProgressParser::consume(QStringView line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    const std::string key = asciiKey(TextRules::trimSpacesAndTabs(line.first(equals)));
    const QStringView value = TextRules::trimSpacesAndTabs(line.sliced(equals + 1));

    if (key == "out_time_us" || key == "out_time_ms") {
        // ffmpeg writes microseconds under both keys.
        if (const auto microseconds = parseNumber<double>(value); microseconds && *microseconds >= 0)
            m_outTime = *microseconds / 1'000'000;
    } else if (key == "total_size") {
        // Unlike the time, an unreadable size or speed clears what the block held before.
        m_totalSize = parseNumber<qint64>(value);
    } else if (key == "speed") {
        // "1.02x" gives 1.02.
        m_speed = parseNumber<double>(value.endsWith(u'x') ? value.chopped(1) : value);
    } else if (key == "progress") {
        FFmpegProgress progress{m_outTime, m_speed, m_totalSize, value == u"end"};
        m_outTime.reset();
        m_speed.reset();
        m_totalSize.reset();
        return progress;
    }
    return std::nullopt;
}

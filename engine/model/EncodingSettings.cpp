/*
 * Converts the encoding settings to and from JSON, storing the enum options as their raw values.
 * Reading goes through one shared reader, and settings are returned only if both its checks and
 * the raw value lookups succeed.
 */
#include "EncodingSettings.h"

#include "model/JsonObjectReader.h"

#include <limits>

namespace {

template <typename Enum>
std::optional<Enum> readTextOption(JsonObjectReader &reader, const QString &key)
{
    const QString raw = reader.requiredString(key);
    // A failure of any earlier read on the same reader also gives no value here, not just one of
    // this key.
    return reader.ok() ? fromRawValue<Enum>(raw) : std::nullopt;
}

} // namespace

QJsonObject EncodingSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("sampleRate"), sampleRate},
        {QStringLiteral("channels"), rawValue(channels)},
        {QStringLiteral("bitrate"), bitrate},
        {QStringLiteral("codec"), QString(rawValue(codec))},
        {QStringLiteral("policy"), QString(rawValue(policy))},
        {QStringLiteral("enableChapters"), enableChapters},
    };
}

std::optional<EncodingSettings> EncodingSettings::fromJson(const QJsonObject &object)
{
    // These bounds go with each integer read so that the casts to int at the end lose nothing.
    constexpr qint64 intMin = std::numeric_limits<int>::min();
    constexpr qint64 intMax = std::numeric_limits<int>::max();
    JsonObjectReader reader(object);
    const auto sampleRate = reader.requiredInteger(QStringLiteral("sampleRate"), intMin, intMax);
    const auto channels = fromRawValue<Channels>(
        reader.requiredInteger(QStringLiteral("channels"), intMin, intMax));
    const auto bitrate = reader.requiredInteger(QStringLiteral("bitrate"), intMin, intMax);
    const auto codec = readTextOption<Codec>(reader, QStringLiteral("codec"));
    const auto policy = readTextOption<Policy>(reader, QStringLiteral("policy"));
    const bool enableChapters = reader.requiredBool(QStringLiteral("enableChapters"));
    // ok() alone is not enough: a channels value of 3 is a proper integer but matches no raw
    // value, which only the empty optional shows.
    if (!reader.ok() || !channels || !codec || !policy)
        return std::nullopt;
    return EncodingSettings{static_cast<int>(sampleRate), *channels, static_cast<int>(bitrate),
                            *codec, *policy, enableChapters};
}

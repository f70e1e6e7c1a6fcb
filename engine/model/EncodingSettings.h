#pragma once

#include "model/RawValue.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QObject>
#include <array>
#include <optional>
#include <utility>

// How the build encodes the book.
struct EncodingSettings
{
    Q_GADGET
    Q_PROPERTY(int sampleRate MEMBER sampleRate)
    Q_PROPERTY(Channels channels MEMBER channels)
    Q_PROPERTY(int bitrate MEMBER bitrate)
    Q_PROPERTY(Codec codec MEMBER codec)
    Q_PROPERTY(Policy policy MEMBER policy)
    Q_PROPERTY(bool enableChapters MEMBER enableChapters)

public:
    // The raw value is the channel count passed to the encoder.
    enum class Channels { mono = 1, stereo = 2 };
    enum class Codec { aac };
    enum class Policy {
        // Copy compatible audio, re-encode the rest.
        automatic,
        alwaysReencode,
    };
    Q_ENUM(Channels)
    Q_ENUM(Codec)
    Q_ENUM(Policy)

    // The choices the settings window offers; nothing here enforces them.
    static constexpr std::array<int, 7> sampleRates{22050, 24000, 32000, 44100, 48000, 88200, 96000};
    static constexpr std::array<int, 7> bitrates{64000, 96000, 128000, 160000, 192000, 256000, 320000};

    // Hz.
    int sampleRate = 44100;
    Channels channels = Channels::stereo;
    // Requested AAC bit rate in bits per second.
    int bitrate = 128000;
    Codec codec = Codec::aac;
    Policy policy = Policy::automatic;
    bool enableChapters = true;

    // Keyed by the field names, the option fields as their raw values.
    QJsonObject toJson() const;
    // No value when a key is missing or holds a value of the wrong type or an unknown raw value.
    static std::optional<EncodingSettings> fromJson(const QJsonObject &object);

    bool operator==(const EncodingSettings &) const = default;
};

template <>
struct RawValueTable<EncodingSettings::Channels>
{
    static constexpr std::array cases{
        std::pair{EncodingSettings::Channels::mono, 1},
        std::pair{EncodingSettings::Channels::stereo, 2},
    };
};

template <>
struct RawValueTable<EncodingSettings::Codec>
{
    static constexpr std::array cases{
        std::pair{EncodingSettings::Codec::aac, QLatin1String("aac")},
    };
};

template <>
struct RawValueTable<EncodingSettings::Policy>
{
    static constexpr std::array cases{
        std::pair{EncodingSettings::Policy::automatic, QLatin1String("automatic")},
        std::pair{EncodingSettings::Policy::alwaysReencode, QLatin1String("alwaysReencode")},
    };
};

#pragma once

#include <QString>
#include <variant>

// The audio format of a source file. Cases without a payload are empty tags.
struct AudioFormat
{
    struct Other
    {
        QString codecName;
        bool operator==(const Other &) const = default;
    };
    struct Mp3 { bool operator==(const Mp3 &) const = default; };
    struct Wav { bool operator==(const Wav &) const = default; };
    struct Flac { bool operator==(const Flac &) const = default; };
    struct Aac { bool operator==(const Aac &) const = default; };
    struct Alac { bool operator==(const Alac &) const = default; };
    struct Aiff { bool operator==(const Aiff &) const = default; };
    struct Ogg { bool operator==(const Ogg &) const = default; };
    struct Opus { bool operator==(const Opus &) const = default; };
    struct Wma { bool operator==(const Wma &) const = default; };

    // The cases in declaration order, matching the alternatives of `value`, for switches.
    enum class Kind { other, mp3, wav, flac, aac, alac, aiff, ogg, opus, wma };

    std::variant<Other, Mp3, Wav, Flac, Aac, Alac, Aiff, Ogg, Opus, Wma> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // The format of a case without payload; `Kind::other` gives `Other` with an empty codec name.
    static AudioFormat of(Kind kind);

    bool operator==(const AudioFormat &) const = default;
};

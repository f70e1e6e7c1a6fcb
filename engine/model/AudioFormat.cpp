/*
 * Builds a format from its Kind by indexing a table that must keep the variant's declaration
 * order.
 */
#include "AudioFormat.h"

#include <array>

AudioFormat AudioFormat::of(Kind kind)
{
    using Value = decltype(AudioFormat::value);
    static const std::array<Value, std::variant_size_v<Value>> formats{
        Other{}, Mp3{}, Wav{}, Flac{}, Aac{}, Alac{}, Aiff{}, Ogg{}, Opus{}, Wma{}};
    return AudioFormat{formats.at(static_cast<std::size_t>(kind))};
}

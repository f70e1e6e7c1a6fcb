#pragma once

#include "model/RawValue.h"

#include <QLatin1String>
#include <array>
#include <utility>

// The application that receives the finished book. The raw values are the stored preference.
enum class LibraryTarget { none, appleBooks, music };

template <>
struct RawValueTable<LibraryTarget>
{
    static constexpr std::array cases{
        std::pair{LibraryTarget::none, QLatin1String("none")},
        std::pair{LibraryTarget::appleBooks, QLatin1String("appleBooks")},
        std::pair{LibraryTarget::music, QLatin1String("music")},
    };
};

#pragma once

#include "model/RawValue.h"

#include <QLatin1String>
#include <QObject>
#include <array>
#include <utility>

namespace LibraryTargets {
Q_NAMESPACE

// The application that receives the finished book. The raw values are the stored preference.
enum class LibraryTarget { none, appleBooks, music };
Q_ENUM_NS(LibraryTarget)

} // namespace LibraryTargets

using LibraryTargets::LibraryTarget;

template <>
struct RawValueTable<LibraryTarget>
{
    static constexpr std::array cases{
        std::pair{LibraryTarget::none, QLatin1String("none")},
        std::pair{LibraryTarget::appleBooks, QLatin1String("appleBooks")},
        std::pair{LibraryTarget::music, QLatin1String("music")},
    };
};

/*
 * Holds one state of the hand-off at a time, each with just the data it needs, and starts out as
 * None.
 */
#pragma once

#include "model/LibraryTarget.h"

#include <QString>
#include <variant>

// How the hand-off of the finished book to the library application went.
struct LibraryStatus
{
    struct Adding
    {
        LibraryTarget target = LibraryTarget::none;
        bool operator==(const Adding &) const = default;
    };
    struct Added
    {
        LibraryTarget target = LibraryTarget::none;
        bool operator==(const Added &) const = default;
    };
    struct Failed
    {
        LibraryTarget target = LibraryTarget::none;
        // The error's user text.
        QString message;
        bool operator==(const Failed &) const = default;
    };
    struct None
    {
        bool operator==(const None &) const = default;
    };

    // The order must match the variant's alternatives, because kind() casts the index: Failed sits
    // at index 2, and so does failed. Change both together.
    enum class Kind { adding, added, failed, none };

    std::variant<Adding, Added, Failed, None> value = None{};

    Kind kind() const { return static_cast<Kind>(value.index()); }

    bool operator==(const LibraryStatus &) const = default;
};

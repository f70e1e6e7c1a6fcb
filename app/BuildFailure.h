#pragma once

#include <QString>

// The user's words for one failed build, shown on the failure card.
struct BuildFailure
{
    QString title;
    QString message;
    // May be empty; shown under "Show Details".
    QString details;

    bool operator==(const BuildFailure &) const = default;
};

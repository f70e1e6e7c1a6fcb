#pragma once

#include <algorithm>

// How the build's progress, 0 to 1, is shared among its stages: the fraction at which each stage
// after the audio starts. Making the audio takes nearly all of a build's time; the mux's last pass,
// the check of the book and its saving take the little left.
struct ProgressBudget
{
    // The audio runs from 0 up to here.
    static constexpr double audio = 0.95;
    static constexpr double finalizing = 0.96;
    static constexpr double verifying = 0.97;
    static constexpr double saving = 0.99;

    // A hybrid book's audio counts the seconds it re-encodes, then the copy of every unit as this
    // share of the book's seconds: copying the frames is far quicker than encoding them.
    static constexpr double hybridCopy = 0.05;

    // The hybrid path's progress: the re-encoding counts its seconds from 0, the copy `copying` after
    // them, out of `whole`.
    struct Hybrid
    {
        double reencoding = 0;
        double copying = 0;
        double whole = 1;

        bool operator==(const Hybrid &) const = default;
    };

    static constexpr Hybrid hybrid(double reencodedSeconds, double bookSeconds)
    {
        const double copying = std::max(0.001, bookSeconds) * hybridCopy;
        return {reencodedSeconds, copying, std::max(0.001, reencodedSeconds + copying)};
    }
};

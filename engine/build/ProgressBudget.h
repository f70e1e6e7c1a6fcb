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

    // A part of the audio's progress that starts after others: a fraction f of it stands at
    // (before + f × weight) / whole of the audio.
    struct Part
    {
        double before = 0;
        double weight = 1;
        double whole = 1;

        constexpr double at(double fraction) const { return (before + fraction * weight) / whole; }

        bool operator==(const Part &) const = default;
    };

    // The copy of a hybrid book, after the re-encoding of `reencodedSeconds`, which counts its
    // seconds from 0 out of the same whole.
    static constexpr Part hybridCopying(double reencodedSeconds, double bookSeconds)
    {
        const double copying = std::max(0.001, bookSeconds) * hybridCopy;
        return {reencodedSeconds, copying, std::max(0.001, reencodedSeconds + copying)};
    }
};

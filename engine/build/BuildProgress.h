#pragma once

// Where a build stands, as the progress callback reports it.
struct BuildProgress
{
    enum class Stage { preparing, encoding, finalizing, verifying, saving };

    Stage stage = Stage::preparing;
    // Completed share of the whole build, 0 to 1.
    double fraction = 0;
    // Zero-based position of the chapter the work is at.
    int chapterIndex = 0;
    int chapterCount = 0;

    bool operator==(const BuildProgress &) const = default;
};

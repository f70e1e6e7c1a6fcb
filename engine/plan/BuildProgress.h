#pragma once

#include <QObject>

// Where a build stands, as the progress callback reports it.
struct BuildProgress
{
    Q_GADGET
    Q_PROPERTY(Stage stage MEMBER stage)
    Q_PROPERTY(double fraction MEMBER fraction)
    Q_PROPERTY(int chapterIndex MEMBER chapterIndex)
    Q_PROPERTY(int chapterCount MEMBER chapterCount)

public:
    enum class Stage { preparing, encoding, finalizing, verifying, saving };
    Q_ENUM(Stage)

    Stage stage = Stage::preparing;
    // Completed share of the whole build, 0 to 1.
    double fraction = 0;
    // Zero-based position of the chapter the work is at.
    int chapterIndex = 0;
    int chapterCount = 0;

    bool operator==(const BuildProgress &) const = default;
};

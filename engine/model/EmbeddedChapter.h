#pragma once

#include <QString>

// One chapter mark found inside a source file, in seconds from the file's start.
struct EmbeddedChapter
{
    QString title;
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }

    bool operator==(const EmbeddedChapter &) const = default;
};

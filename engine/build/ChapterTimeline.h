#pragma once

#include <QList>
#include <optional>

// Cumulative chapter times from chapter durations, in seconds from the start of the book.
namespace ChapterTimeline {

struct Entry
{
    double start = 0;
    double end = 0;

    bool operator==(const Entry &) const = default;
};

// The start and end of every chapter when all durations are known.
QList<Entry> entries(const QList<double> &durations);

// The start of every chapter; absent once any earlier duration is missing.
QList<std::optional<double>> startTimes(const QList<std::optional<double>> &durations);

} // namespace ChapterTimeline

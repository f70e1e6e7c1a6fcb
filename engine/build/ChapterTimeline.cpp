/*
 * Running sums turn chapter durations into start and end times, each chapter starting at exactly
 * the value where the one before ends.
 */
#include "ChapterTimeline.h"

namespace ChapterTimeline {

QList<Entry> entries(const QList<double> &durations)
{
    QList<Entry> entries;
    entries.reserve(durations.size());
    double sum = 0;
    for (const double duration : durations) {
        entries.append(Entry{sum, duration + sum});
        sum = duration + sum;
    }
    return entries;
}

QList<std::optional<double>> startTimes(const QList<std::optional<double>> &durations)
{
    QList<std::optional<double>> starts;
    starts.reserve(durations.size());
    std::optional<double> start = 0.0;
    for (const std::optional<double> &duration : durations) {
        starts.append(start);
        // Once empty, start stays empty: durations 5, none, 3 give starts 0, 5, none.
        start = start && duration ? std::optional<double>(*start + *duration) : std::nullopt;
    }
    return starts;
}

} // namespace ChapterTimeline

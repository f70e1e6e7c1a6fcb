/*
 * Turns a chapter list into the stretches of source audio a build handles, and later spreads
 * measured audio back over the chapters. One pass merges neighbouring chapters whose segments
 * touch within the same file; each resulting group then becomes a unit, whole or cut depending on
 * how near its ends lie to the file's. The nominal chapter lengths stored at that point are what
 * the later split works from.
 */
#include "BuildUnit.h"

#include <algorithm>
#include <cmath>

namespace {

// Segments closer than this are contiguous.
constexpr double adjacencyTolerance = 0.001;
// A span starting before this is taken from the file's start.
constexpr double startTolerance = 0.001;
// A span ending less than this before the file's end reads to the end.
constexpr double endTolerance = 0.1;

struct Group
{
    qsizetype first = 0;
    qsizetype last = 0;
    AudioFileInfo info;
    QList<Chapter::Segment> segments;
};

bool joins(const QList<Group> &groups, qsizetype position, const AudioFileInfo &info,
           const std::optional<Chapter::Segment> &segment)
{
    if (!segment || groups.isEmpty())
        return false;
    const Group &group = groups.last();
    // Skipped chapters leave a gap in the positions: with chapter 1 not ready, chapter 2 finds a
    // last position of 0 instead of 1 and starts a new group.
    return group.last == position - 1 && group.info.url == info.url
        && std::abs(group.segments.last().end - segment->start) < adjacencyTolerance;
}

QList<Group> groups(const QList<Chapter> &chapters)
{
    QList<Group> groups;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const auto *ready = std::get_if<Chapter::Analysis::Ready>(&chapters[i].analysis.value);
        if (!ready)
            continue;
        const std::optional<Chapter::Segment> &segment = chapters[i].segment;
        if (joins(groups, i, ready->info, segment)) {
            groups.last().last = i;
            groups.last().segments.append(*segment);
            continue;
        }
        groups.append(Group{i, i, ready->info,
                            {segment.value_or(Chapter::Segment{0, ready->info.duration})}});
    }
    return groups;
}

BuildUnit unit(const Group &group)
{
    BuildUnit unit;
    for (const Chapter::Segment &segment : group.segments)
        unit.chapterLengths.append(segment.length());
    const double a = group.segments.first().start;
    const double b = group.segments.last().end;
    const double tail = group.info.duration - b;
    unit.info = group.info;
    // Both ends must be within tolerance. In a 100 s file, 0 to 99.95 is the whole file and keeps
    // the duration 100, while 0 to 60 is cut, with start 0 and duration 60. A start of 0 is
    // therefore not the same as no start.
    if (!(a < startTolerance && tail < endTolerance)) {
        unit.start = a;
        unit.info.duration = b - a;
    }
    // Independent of the cut: 40 to 100 of a 100 s file is cut and still reads to the end.
    unit.readsToEnd = tail < endTolerance;
    unit.chapters = BuildUnit::ChapterRange{group.first, group.last + 1};
    return unit;
}

} // namespace

QList<BuildUnit> BuildUnit::units(const QList<Chapter> &chapters)
{
    QList<BuildUnit> units;
    for (const Group &group : groups(chapters))
        units.append(unit(group));
    return units;
}

QList<double> BuildUnit::chapterDurations(double exact, double leading) const
{
    QList<double> durations;
    double rest = exact;
    // Lengths 10, 20, 30 with exact 59 and leading 0.5 give 10.5, 20 and 28.5. With exact 25 and
    // no leading they give 10, 15 and 0.
    for (qsizetype i = 0; i + 1 < chapterLengths.size(); ++i) {
        const double length = chapterLengths[i] + (i == 0 ? std::max(leading, 0.0) : 0.0);
        const double duration = std::min(std::max(rest, 0.0), length);
        durations.append(duration);
        rest -= duration;
    }
    // The last chapter takes whatever remains, so the durations add up to `exact` when it is not
    // negative. A single chapter gets all of it, leading part included.
    if (!chapterLengths.isEmpty())
        durations.append(std::max(rest, 0.0));
    return durations;
}

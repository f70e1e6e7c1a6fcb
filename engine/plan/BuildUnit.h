#pragma once

#include "model/AudioFileInfo.h"
#include "model/Chapter.h"

#include <QList>
#include <optional>

// One contiguous span of one source file covering one or more consecutive chapters: the piece of
// audio a build reads, copies or encodes in one go.
struct BuildUnit
{
    // Positions in the grouped chapter list, from `begin` up to but not including `end`.
    struct ChapterRange
    {
        qsizetype begin = 0;
        qsizetype end = 0;

        qsizetype size() const { return end - begin; }

        bool operator==(const ChapterRange &) const = default;
    };

    // For a cut unit a copy whose duration is the span's length.
    AudioFileInfo info;
    // Seconds into the file; absent when the unit is the whole file.
    std::optional<double> start;
    // The span ends less than 0.1 s before the end of the file.
    bool readsToEnd = false;
    ChapterRange chapters;
    // Nominal seconds of each chapter of the unit, in order.
    QList<double> chapterLengths;

    bool isCut() const { return start.has_value(); }

    // The ready chapters grouped into units, in chapter order. Chapters that are not ready are left
    // out and break adjacency; a chapter without a segment is always a unit of its own.
    static QList<BuildUnit> units(const QList<Chapter> &chapters);

    // Splits the measured length of the unit's audio over its chapters: every chapter but the last
    // keeps its nominal length while the audio lasts, the last takes the difference, none is negative.
    // `leading` seconds of the audio come before its first presented sample (the priming of a copied
    // or separately encoded stream); the first chapter holds them, so every later one starts on its
    // content.
    QList<double> chapterDurations(double exact, double leading = 0) const;

    bool operator==(const BuildUnit &) const = default;
};

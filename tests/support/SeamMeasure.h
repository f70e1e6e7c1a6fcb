#pragma once

#include "tools/FFmpegTools.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Decodes a book and, one after another, its sources, and compares them window by window: the
// signal-to-noise ratio of every window of 1024 samples against the book's median. A place where two
// independently encoded stretches meet badly shows as a dip.
struct SeamMeasure
{
    static constexpr qint64 windowSamples = 1024;

    qint64 windows = 0;
    // Samples per channel the sources decode to, and the book's samples that were compared.
    qint64 sourceSamples = 0;
    qint64 comparedSamples = 0;
    double median = 0;
    // How far the lowest window lies under the median (dB), and which window it is.
    double lowestUnderMedian = 0;
    qint64 lowestWindow = -1;
    // The same for the windows within two of each join.
    double lowestNearJoinsUnderMedian = 0;
    // Every window's ratio (dB); not a number for a window of silence.
    std::vector<double> ratios;

    // Decodes every source and the book's first audio stream to `channels` of float at `sampleRate`
    // and compares them; `joins` are the sample positions where stretches meet. Windows of silence
    // in the sources are left out.
    static SeamMeasure measure(const FFmpegTools &tools, const QStringList &sources, const QString &book,
                               int sampleRate, int channels, const QList<qint64> &joins = {});

    // How far `book` falls short of `reference` (the same audio through one encoder) after the joins:
    // the largest difference, over the joins, between the mean ratios of the `span` windows that start
    // at each join. An encoder that has not settled when its stretch begins shows here, even when no
    // single window dips.
    static double shortfallAfterJoins(const SeamMeasure &book, const SeamMeasure &reference,
                                      const QList<qint64> &joins, qint64 span = 200);
    // How far the mean ratio of `book`'s `span` windows from sample `position` on lies above
    // `reference`'s same windows (dB; under it when negative); not a number where all are silent.
    static double difference(const SeamMeasure &book, const SeamMeasure &reference, qint64 position, qint64 span);
};

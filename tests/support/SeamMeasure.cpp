/*
 * Measures how closely a decoded book follows the sources it was made from, as a signal-to-noise
 * ratio in decibels for each window of samples. Two threads run ffmpeg, one over the sources in
 * turn and one over the book, each into its own pipe; measure() reads both in step, so neither
 * stream is held whole. It then sets the weakest windows, overall and near the joins, against the
 * median. The two comparing functions work on finished measures window by window, so both measures
 * need the same time line.
 */
#include "SeamMeasure.h"

#include "base/FileDescriptor.h"
#include "base/Pipe.h"
#include "tools/FFArgument.h"

#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Both sides are brought to one rate, channel count and float format, so that samples can be
// subtracted one from another.
QStringList decoder(const QString &file, int sampleRate, int channels)
{
    return {QStringLiteral("-i"), FFArgument::path(QUrl::fromLocalFile(file)), QStringLiteral("-map"),
            QStringLiteral("0:a:0"), QStringLiteral("-ar"), QString::number(sampleRate), QStringLiteral("-ac"),
            QString::number(channels), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"), QStringLiteral("-f"),
            QStringLiteral("f32le"), QStringLiteral("pipe:1")};
}

// Reads up to `count` floats; fewer only at the end of the stream.
qsizetype readFloats(const FileDescriptor &from, std::vector<float> &into, qsizetype count)
{
    into.resize(size_t(count));
    auto *bytes = reinterpret_cast<char *>(into.data());
    const qsizetype wanted = count * qsizetype(sizeof(float));
    qsizetype got = 0;
    // A pipe hands over what it holds at the moment, so short reads are normal and the loop goes
    // on until the count is reached. An interrupted read is tried again.
    while (got < wanted) {
        const ssize_t n = ::read(from.get(), bytes + got, size_t(wanted - got));
        if (n > 0)
            got += n;
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got / qsizetype(sizeof(float));
}

// Runs the decoders one after another into the write end; a decoder whose reader has gone fails,
// which ends the measuring anyway.
std::jthread decodeInto(const FFmpegTools &tools, QList<QStringList> runs, FileDescriptor writeEnd)
{
    // The thread takes over the write end, so the reader sees the end of the stream only after the
    // last decoder has finished.
    return std::jthread([tools, runs = std::move(runs), output = std::move(writeEnd)] {
        for (const QStringList &arguments : runs) {
            try {
                tools.ffmpeg(arguments)->run({}, FFmpegProcess::StandardOutput::handle(output.get()));
            } catch (...) {
                // An exception leaving the thread's function would end the whole process.
                return;
            }
        }
    });
}

} // namespace

SeamMeasure SeamMeasure::measure(const FFmpegTools &tools, const QStringList &sources, const QString &book,
                                 int sampleRate, int channels, const QList<qint64> &joins)
{
    QList<QStringList> sourceRuns;
    for (const QString &source : sources)
        sourceRuns.append(decoder(source, sampleRate, channels));
    Pipe sourcePipe = Pipe::create();
    Pipe bookPipe = Pipe::create();
    FileDescriptor sourceOutput = std::move(sourcePipe.readEnd);
    FileDescriptor bookOutput = std::move(bookPipe.readEnd);
    std::jthread sourceRun = decodeInto(tools, sourceRuns, std::move(sourcePipe.writeEnd));
    std::jthread bookRun = decodeInto(tools, {decoder(book, sampleRate, channels)}, std::move(bookPipe.writeEnd));

    SeamMeasure result;
    std::vector<double> ratios;
    std::vector<float> reference;
    std::vector<float> decoded;
    // Samples are interleaved, so a window spans `channels` floats for each sample position.
    const qsizetype window = qsizetype(windowSamples) * channels;
    for (;;) {
        const qsizetype got = readFloats(sourceOutput, reference, window);
        result.sourceSamples += got / channels;
        const qsizetype compared = readFloats(bookOutput, decoded, got);
        result.comparedSamples += compared / channels;
        // An incomplete window counts in the sample totals but gets no ratio.
        if (got < window || compared < got)
            break;
        double signal = 0;
        double noise = 0;
        for (qsizetype k = 0; k < window; ++k) {
            signal += double(reference[size_t(k)]) * reference[size_t(k)];
            const double error = double(reference[size_t(k)]) - decoded[size_t(k)];
            noise += error * error;
        }
        // Silence has no meaningful ratio and gives NAN, which keeps its place in the list so that
        // indexes still match positions. The floor under the noise avoids a division by zero for
        // identical windows. An error of a hundredth of the signal's amplitude gives 40 dB.
        ratios.push_back(signal > 0 ? 10 * std::log10(signal / std::max(noise, 1e-30)) : NAN);
    }
    // The sources may have ended early; what is left of either stream goes unread.
    for (qsizetype got = window; got == window;) {
        // Counting the rest of the sources shows how much of them the book lacks.
        got = readFloats(sourceOutput, reference, window);
        result.sourceSamples += got / channels;
    }
    // This has to come before any return: the threads are joined when they go out of scope, and a
    // decoder blocked on a full pipe would never finish while its reader is still open.
    sourceOutput.reset();
    bookOutput.reset();

    result.windows = qint64(ratios.size());
    result.ratios = ratios;
    std::vector<double> sorted;
    // NAN compares false with everything, which breaks the ordering that nth_element needs.
    std::copy_if(ratios.begin(), ratios.end(), std::back_inserter(sorted), [](double r) { return !std::isnan(r); });
    if (sorted.empty())
        return result;
    // An even number of windows takes the upper of the two middle values, so the third of four.
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() / 2), sorted.end());
    result.median = sorted[sorted.size() / 2];
    for (size_t w = 0; w < ratios.size(); ++w) {
        // Of equally low windows the first is kept.
        if (!std::isnan(ratios[w]) && result.median - ratios[w] > result.lowestUnderMedian) {
            result.lowestUnderMedian = result.median - ratios[w];
            result.lowestWindow = qint64(w);
        }
    }
    for (const qint64 join : joins) {
        // Looks two windows to either side, because codec delay and overlap can spread a join's
        // damage: a join in window 10 checks windows 8 to 12.
        for (qint64 w = join / windowSamples - 2; w <= join / windowSamples + 2; ++w) {
            if (w >= 0 && w < result.windows && !std::isnan(ratios[size_t(w)]))
                result.lowestNearJoinsUnderMedian = std::max(result.lowestNearJoinsUnderMedian, result.median - ratios[size_t(w)]);
        }
    }
    return result;
}

// `position` is in samples but `span` in windows. Below zero means the book is worse than the
// reference; NAN comes back when either has no window with sound there.
double SeamMeasure::difference(const SeamMeasure &book, const SeamMeasure &reference, qint64 position, qint64 span)
{
    const auto mean = [](const std::vector<double> &ratios, qint64 first, qint64 last) {
        double sum = 0;
        int count = 0;
        // Windows past the end are left out, so the mean may cover fewer than `span`.
        for (qint64 w = first; w < last && w < qint64(ratios.size()); ++w) {
            if (!std::isnan(ratios[size_t(w)])) {
                sum += ratios[size_t(w)];
                ++count;
            }
        }
        return count > 0 ? sum / count : NAN;
    };
    const qint64 first = position / windowSamples;
    return mean(book.ratios, first, first + span) - mean(reference.ratios, first, first + span);
}

double SeamMeasure::shortfallAfterJoins(const SeamMeasure &book, const SeamMeasure &reference,
                                        const QList<qint64> &joins, qint64 span)
{
    double shortfall = 0;
    for (const qint64 join : joins) {
        // The sign is turned so that a book 3 dB worse gives 3. Joins where it does better leave
        // the result alone, which therefore never falls below 0.
        const double under = -difference(book, reference, join, span);
        if (!std::isnan(under))
            shortfall = std::max(shortfall, under);
    }
    return shortfall;
}

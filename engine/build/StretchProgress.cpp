#include "StretchProgress.h"

#include <algorithm>
#include <cmath>

namespace {

// What decoding a second of audio costs beside encoding it, and what the join costs beside it: the
// weights of the counting and of the join in the progress. Measured on MP3 at 128 kb/s: ffmpeg decodes
// about fifteen times faster than its AAC encoder encodes.
constexpr double decodingCost = 0.08;
constexpr double joiningCost = 0.02;

} // namespace

StretchProgress::StretchProgress(const AudioPipeline::Progress &progress, const QList<UnitRecord> &units,
                                 const QList<StretchedTranscode::Source> &sources, int stretches, int sampleRate)
    : m_progress(progress)
    , m_counted(size_t(units.size()), 0.0)
{
    double seconds = 0;
    double counting = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const double duration = std::max(0.0, units[i].info().duration);
        m_durations.append(duration);
        seconds += duration;
        if (!sources[i].storedSamples)
            counting += duration * decodingCost;
    }
    const double preroll =
        double(StretchedTranscode::prerollFrames * StretchedTranscode::frameSamples) / std::max(1, sampleRate);
    const double encoding = seconds + std::max(0, stretches - 1) * std::min(seconds, preroll);
    const double joining = seconds * joiningCost;
    const double total = std::max(0.001, counting + encoding + joining);
    m_countingShare = counting / total;
    m_joiningShare = joining / total;
    m_countingSeconds = std::max(0.001, counting / decodingCost);
}

void StretchProgress::counting(int unit, double seconds)
{
    const std::lock_guard guard(m_lock);
    m_counted[size_t(unit)] = std::max(m_counted[size_t(unit)], std::min(m_durations[unit], seconds));
    double sum = 0;
    for (const double counted : m_counted)
        sum += counted;
    send(0, m_countingShare * sum / m_countingSeconds);
}

void StretchProgress::startEncoding(const QList<StretchedTranscode::Stretch> &stretches, const QList<qint64> &counts)
{
    const std::lock_guard guard(m_lock);
    double read = 0;
    for (const StretchedTranscode::Stretch &stretch : stretches)
        read += double(stretch.readEnd - stretch.readBegin);
    for (const StretchedTranscode::Stretch &stretch : stretches)
        m_weights.append(double(stretch.readEnd - stretch.readBegin) / std::max(1.0, read));
    m_done.assign(size_t(stretches.size()), 0.0);
    m_samples = 0;
    for (const qint64 count : counts) {
        m_starts.append(m_samples);
        m_samples += count;
    }
}

void StretchProgress::encoding(int stretch, double fraction)
{
    const std::lock_guard guard(m_lock);
    m_done[size_t(stretch)] = std::max(m_done[size_t(stretch)], std::clamp(fraction, 0.0, 1.0));
    report();
}

void StretchProgress::finished(int stretch)
{
    const std::lock_guard guard(m_lock);
    m_done[size_t(stretch)] = 1;
    report();
}

void StretchProgress::joining(double part)
{
    const std::lock_guard guard(m_lock);
    send(int(m_durations.size()) - 1, 1 - m_joiningShare * (1 - std::clamp(part, 0.0, 1.0)));
}

void StretchProgress::report()
{
    double encoded = 0;
    for (qsizetype j = 0; j < m_weights.size(); ++j)
        encoded += m_weights[j] * m_done[size_t(j)];
    // The unit that holds the sample as far into the book as the encoding is; an empty unit is
    // passed over with the one before it.
    const auto at = qint64(std::floor(std::clamp(encoded, 0.0, 1.0) * double(m_samples)));
    const qsizetype holding = std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin() - 1;
    send(int(std::clamp<qsizetype>(holding, 0, std::max<qsizetype>(0, m_durations.size() - 1))),
         m_countingShare + (1 - m_countingShare - m_joiningShare) * encoded);
}

void StretchProgress::send(int unit, double fraction)
{
    m_reported = std::max(m_reported, std::min(1.0, fraction));
    m_unit = std::max(m_unit, unit);
    if (m_progress)
        m_progress(m_unit, m_reported);
}

#pragma once

#include "build/AudioPipeline.h"
#include "build/StretchedTranscode.h"
#include "build/UnitRecord.h"

#include <QList>
#include <mutex>
#include <vector>

// The progress of a book encoded in stretches: weighs the counting, the stretches and the join by
// what each costs into one fraction that never goes down. The unit it names is the one at the
// book's position of the encoding's progress, so that it says where the build is although the
// stretches are encoded at once; it never goes back either.
class StretchProgress
{
public:
    // Reports to `progress`, which must outlive this; `sources` say which units are counted by
    // decoding them.
    StretchProgress(const AudioPipeline::Progress &progress, const QList<UnitRecord> &units,
                    const QList<StretchedTranscode::Source> &sources, int stretches, int sampleRate);

    // `seconds` of unit `unit` have been decoded to count its samples.
    void counting(int unit, double seconds);
    // The stretches are laid out over units of `counts` samples and start encoding.
    void startEncoding(const QList<StretchedTranscode::Stretch> &stretches, const QList<qint64> &counts);
    // Stretch `stretch` is `fraction` encoded.
    void encoding(int stretch, double fraction);
    void finished(int stretch);
    // `part` of the join is done.
    void joining(double part);

private:
    void report();
    void send(int unit, double fraction);

    const AudioPipeline::Progress &m_progress;
    std::mutex m_lock;
    QList<double> m_durations;
    std::vector<double> m_counted;
    double m_countingSeconds = 0.001;
    double m_countingShare = 0;
    double m_joiningShare = 0;
    double m_reported = 0;
    int m_unit = 0;
    QList<double> m_weights;
    // Where each unit begins in the joined stream, and the stream's samples.
    QList<qint64> m_starts;
    qint64 m_samples = 0;
    std::vector<double> m_done;
};

/*
 * Re-encodes the units of a hybrid book that are not copied, several at once, and hands all units
 * on with the file each is to be copied from. sources() picks those units out, runs one encoder
 * for each through ConcurrentLoop, and puts the finished segment in place of the unit's source
 * before BookAudio counts the frames. The concurrent runs share one EncodingProgress, whose lock
 * also keeps the caller's progress callback to one call at a time.
 */
#include "HybridAudio.h"

#include "build/BuildArguments.h"
#include "model/BuildError.h"
#include "build/ProgressBudget.h"
#include "build/ToolRun.h"
#include "base/SourceFile.h"
#include "model/CancellationError.h"
#include "tools/ConcurrentLoop.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

using StandardOutput = FFmpegProcess::StandardOutput;

// Sums the progress of the re-encodings that run at once into one fraction that never goes down,
// reported for the first unit whose re-encoding has not finished, so the unit named only moves on.
class EncodingProgress
{
public:
    EncodingProgress(const QList<int> &units, double denominator, const std::function<void(int, double)> &progress)
        : m_units(units)
        , m_denominator(denominator)
        , m_progress(progress)
        , m_seconds(size_t(units.size()), 0.0)
        , m_finished(size_t(units.size()), false)
    {
    }

    // `k` is the position in the list of re-encoded units, not the unit's own index. The callback
    // runs under the lock, so it must not call back into this object.
    void report(int k, double seconds)
    {
        const std::lock_guard guard(m_lock);
        // A run may report less than it did before; taking the maximum keeps the sum from falling.
        m_seconds[size_t(k)] = std::max(m_seconds[size_t(k)], seconds);
        send();
    }

    // Credits the whole duration, because the last report may have stopped short of it. Nothing is
    // sent here: the next report of another run carries the new sum.
    void finished(int k, double duration)
    {
        const std::lock_guard guard(m_lock);
        m_finished[size_t(k)] = true;
        m_seconds[size_t(k)] = duration;
    }

private:
    void send()
    {
        const double done = std::accumulate(m_seconds.begin(), m_seconds.end(), 0.0);
        const auto first = std::find(m_finished.begin(), m_finished.end(), false);
        // With units {1, 4, 6} and only 1 and 6 finished, the position is 1 and unit 4 is named.
        // The upper bound keeps the index valid when no unfinished unit is found.
        const qsizetype at = std::min(qsizetype(first - m_finished.begin()), m_units.size() - 1);
        if (m_progress)
            m_progress(m_units[at], done / m_denominator);
    }

    // The list and the callback are held by reference, so both must outlive this object.
    const QList<int> &m_units;
    const double m_denominator;
    const std::function<void(int, double)> &m_progress;
    std::mutex m_lock;
    std::vector<double> m_seconds;
    // vector<bool> packs its flags into shared words, so even runs with different `k` need the
    // lock to write here.
    std::vector<bool> m_finished;
};

} // namespace

HybridAudio::HybridAudio(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

BookAudio::Sources HybridAudio::sources(const QList<UnitRecord> &units, const BuildPlanner::Plan &plan,
                                        const EncodingSettings &settings, const TempWorkspace &workspace,
                                        const Progress &progress, std::stop_token stop) const
{
    if (!plan.target)
        throw BuildError::encodingFailed(QStringLiteral("The plan has no target format."));
    const EncodingSettings target = plan.encodingSettings(settings);

    QList<int> reencoded;
    double reSum = 0;
    double total = 0;
    for (int i = 0; i < units.size(); ++i) {
        total += units[i].info().duration;
        if (!units[i].copied) {
            reencoded.append(i);
            reSum += units[i].info().duration;
        }
    }
    const ProgressBudget::Part copying = ProgressBudget::hybridCopying(reSum, total);

    // Segments are independent of each other, so they are encoded at once; each goes to its own
    // file, which makes the result the same as one after another.
    std::vector<QUrl> files;
    for (const UnitRecord &unit : units)
        files.push_back(unit.info().url);
    // Encoding divides by the same whole that goes on with the sources to the copy.
    EncodingProgress encoding(reencoded, copying.whole, progress);
    ConcurrentLoop::run(int(reencoded.size()), BookAudio::encoderWidth(), stop, [&](int k, std::stop_token token) {
        // With units 1 and 3 to encode, `k` = 1 gives `t` = 3, so the segment is chapter-3.aac and
        // replaces files[3].
        const int t = reencoded[k];
        const AudioFileInfo &info = units[t].info();
        const QUrl segment = workspace.file(QStringLiteral("chapter-%1.aac").arg(t));
        const QStringList span = units[t].cut + BuildArguments::playedEnd(units[t].unit);
        const QStringList arguments = BuildArguments::segmentEncoder(span, info.url, plan.target->sampleRate,
                                                                     plan.target->channels, target, segment);
        const std::optional<SourceFile> source =
            AudioPipeline::sourceFor(QStringLiteral("Re-encoding"), arguments, info, units[t].title);
        const auto onProgress = [&](const FFmpegProgress &report) {
            encoding.report(k, std::min(info.duration, std::max(0.0, report.outTime.value_or(0.0))));
        };
        ToolRun::run(*tools.ffmpeg(arguments, source), StandardOutput::discard(), onProgress, token, [&](const QString &details) {
            return AudioPipeline::unitFailed(QStringLiteral("Re-encoding"), info, units[t].title, details);
        });
        encoding.finished(k, info.duration);
        // Needs no lock: each run writes its own element, and the vector is not resized while the
        // loop runs.
        files[size_t(t)] = segment;
    });
    throwIfCancelled(stop);

    BookAudio::Sources sources =
        BookAudio(tools).counted(units, QList<QUrl>(files.begin(), files.end()), plan.target->sampleRate, false, stop);
    sources.progress = copying;
    return sources;
}

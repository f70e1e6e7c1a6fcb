/*
 * Makes the audio of a book in which some files can be copied as they are and others must be
 * re-encoded to the plan's target format. The re-encodings run first, several at once, each into
 * an ADTS segment in the workspace. A list in book order then names the segment of each re-encoded
 * file and the source of each copied one, and copy() streams that list into the single writer.
 * Encoding fills the first part of the progress and copying the rest.
 */
#include "M4BBuilder.h"

#include "build/BuildError.h"
#include "build/ConcurrentLoop.h"
#include "model/AppLogger.h"
#include "tools/CancellationError.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegError.h"

#include <QThread>
#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Each re-encoding is one single-threaded encoder, so as many run at once as there are cores; the
// bound keeps a large machine from starting a crowd of tools.
constexpr int mostEncodersAtOnce = 16;

// Sums the progress of the re-encodings that run at once into one fraction that never goes down,
// reported for the earliest unit still being encoded.
class EncodingProgress
{
public:
    // Keeps references to the units and the handler, so both must outlive this object.
    EncodingProgress(const QList<int> &units, double denominator, const std::function<void(int, double)> &progress)
        : m_units(units)
        , m_denominator(denominator)
        , m_progress(progress)
        , m_seconds(size_t(units.size()), 0.0)
        , m_state(size_t(units.size()), State::waiting)
    {
    }

    void started(int k)
    {
        const std::lock_guard guard(m_lock);
        m_state[size_t(k)] = State::running;
    }

    // `k` is a position in the list of re-encoded units, not a file index; m_units translates it
    // for the handler. The handler runs under the lock, which keeps the reports of several threads
    // in order, so it must not call back into this object.
    void report(int k, double seconds)
    {
        const std::lock_guard guard(m_lock);
        // A time below the unit's last one is ignored, or the sum would fall.
        m_seconds[size_t(k)] = std::max(m_seconds[size_t(k)], seconds);
        double sum = 0;
        for (const double done : m_seconds)
            sum += done;
        const auto earliest = std::find(m_state.begin(), m_state.end(), State::running);
        const int index = earliest == m_state.end() ? m_units[k] : m_units[int(earliest - m_state.begin())];
        if (m_progress)
            m_progress(index, sum / m_denominator);
    }

    // Credits the whole duration, since the last report may have stopped short of it. The handler
    // sees this with the next report of another unit.
    void finished(int k, double duration)
    {
        const std::lock_guard guard(m_lock);
        m_state[size_t(k)] = State::finished;
        m_seconds[size_t(k)] = duration;
    }

private:
    enum class State { waiting, running, finished };

    const QList<int> &m_units;
    const double m_denominator;
    const std::function<void(int, double)> &m_progress;
    std::mutex m_lock;
    std::vector<double> m_seconds;
    std::vector<State> m_state;
};

int encoderWidth()
{
    // The lower bound leaves one encoder even if the count is below 1; 8 cores give 8, 64 give 16.
    return std::clamp(QThread::idealThreadCount(), 1, mostEncodersAtOnce);
}

} // namespace

QList<double> M4BBuilder::hybrid(const QList<AudioFileInfo> &infos, const QStringList &titles,
                                 const QList<QStringList> &cuts, const BuildPlanner::Plan &plan,
                                 const EncodingSettings &settings, const TempWorkspace &workspace, const BookWriter &writer,
                                 const UnitProgress &progress, std::stop_token stop) const
{
    if (!plan.target)
        throw BuildError::encodingFailed(QStringLiteral("The plan has no target format."));
    const QString rate = QString::number(plan.target->sampleRate);
    const QString channels = QString::number(plan.target->channels);
    const EncodingSettings target = plan.encodingSettings(settings);

    QList<int> reencoded;
    double reSum = 0;
    double total = 0;
    for (int i = 0; i < infos.size(); ++i) {
        total += infos[i].duration;
        if (!plan.copiesFile(i)) {
            reencoded.append(i);
            reSum += infos[i].duration;
        }
    }
    // Copying counts as 5% of the whole book. With 1000 s in total and 200 s to re-encode, the
    // copy weight is 50 and the denominator 250, so encoding ends at 0.8. The floors of 0.001
    // prevent a division by zero when the durations are 0.
    const double copyWeight = std::max(0.001, total) * 0.05;
    const double denominator = std::max(0.001, reSum + copyWeight);

    // Segments are independent of each other, so they are encoded at once; each goes to its own
    // file, which makes the result the same as one after another.
    std::vector<QUrl> files;
    for (const AudioFileInfo &info : infos)
        files.push_back(info.url);
    EncodingProgress encoding(reencoded, denominator, progress);
    ConcurrentLoop::run(int(reencoded.size()), encoderWidth(), stop, [&](int k, std::stop_token token) {
        const int t = reencoded[k];
        const AudioFileInfo &info = infos[t];
        const QUrl segment = workspace.file(QStringLiteral("chapter-%1.aac").arg(t));
        const QStringList arguments = cuts.value(t)
            + QStringList{QStringLiteral("-i"), FFArgument::path(info.url), QStringLiteral("-map"),
                          QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn"),
                          QStringLiteral("-ar"), rate, QStringLiteral("-ac"), channels}
            + encoderArguments(target) + QStringList{QStringLiteral("-f"), QStringLiteral("adts"), FFArgument::path(segment)};
        encoding.started(k);
        const auto onProgress = [&](const FFmpegProgress &report) {
            encoding.report(k, std::min(info.duration, std::max(0.0, report.outTime.value_or(0.0))));
        };
        try {
            tools.ffmpeg(arguments)->run({}, FFmpegProcess::StandardOutput::discard(), onProgress, token);
        } catch (const FFmpegError &error) {
            // Only a failed run is reported against its chapter; other kinds go up unchanged.
            if (error.kind() != FFmpegError::Kind::failed)
                throw;
            throw unitFailed(QStringLiteral("Re-encoding"), info, titles.value(t), error.details());
        }
        encoding.finished(k, info.duration);
        // Each task writes only its own element and the vector no longer grows, so no lock is
        // needed.
        files[size_t(t)] = segment;
    });
    throwIfCancelled(stop);

    const QList<QUrl> copied(files.begin(), files.end());
    const ReaderArguments reader = [&](int i) {
        if (plan.copiesFile(i))
            return copyReaderArguments(copied[i]);
        // A segment is known to be ADTS, so its format is named instead of probed.
        return QStringList{QStringLiteral("-f"), QStringLiteral("aac"), QStringLiteral("-i"), FFArgument::path(copied[i]),
                           QStringLiteral("-c:a"), QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("adts"),
                           QStringLiteral("pipe:1")};
    };
    const UnitProgress copying = [&](int i, double fraction) {
        if (progress)
            progress(i, (reSum + fraction * copyWeight) / denominator);
    };
    // The target rate turns the frame counts of copied files into lengths too, so these must
    // already have that rate. At 44100 Hz, 431 frames give 431 * 1024 / 44100, about 10.008 s.
    return copy(infos, copied, titles, reader, plan.target->sampleRate, writer, copying, stop);
}

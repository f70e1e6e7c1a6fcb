/*
 * Chooses between copying all units, copying some and re-encoding everything. Chapters become
 * units with cut flags; when all of them can be copied in the first one's format, the plan is
 * passthrough. Otherwise the format with the most copyable playing time becomes the target of a
 * hybrid plan, provided it covers at least half of the total, and failing that the whole book is
 * transcoded. A hybrid plan addresses units by index, so later questions to it need the same units
 * in the same order.
 */
#include "BuildPlanner.h"

#include "plan/AACBitrate.h"

#include <algorithm>
#include <utility>

namespace BuildPlanner {

namespace {

Target formatOf(const AudioFileInfo &info)
{
    return Target{info.sampleRate, info.channels};
}

// The units of a plan with their cut flags, and the per-unit rules of the planning steps.
class Units
{
public:
    Units(const QList<AudioFileInfo> &infos, const QList<bool> &cut) : m_infos(infos), m_cut(cut) {}

    qsizetype size() const { return m_infos.size(); }
    const AudioFileInfo &at(qsizetype i) const { return m_infos[i]; }
    bool isCut(qsizetype i) const { return i < m_cut.size() && m_cut[i]; }

    bool hidesAudio(qsizetype i) const { return m_infos[i].edit && m_infos[i].edit->hidesAudio(); }

    // Says nothing about the format: a copyable unit may still differ from its neighbours, which
    // copyableAs() tests.
    bool copyable(qsizetype i) const { return !incompatibility(m_infos[i]) && !isCut(i) && !hidesAudio(i); }

    bool copyableAs(qsizetype i, const Target &format) const
    {
        return copyable(i) && formatOf(m_infos[i]) == format;
    }

    // The format mismatch is reached by elimination, so this is meant for a unit that has failed
    // copyableAs(); a unit that passed would be reported as a mismatch.
    Reason reason(qsizetype i) const
    {
        if (std::optional<Reason> reason = incompatibility(m_infos[i]))
            return *reason;
        if (isCut(i))
            return Reason{Reason::PartialFile{m_infos[i].filename}};
        if (hidesAudio(i))
            return Reason{Reason::HiddenAudio{m_infos[i].filename}};
        return Reason{Reason::FormatMismatch{m_infos[i].filename}};
    }

    double totalDuration() const
    {
        double total = 0;
        for (const AudioFileInfo &info : m_infos)
            total += info.duration;
        return total;
    }

private:
    // References, not copies: both lists must outlive this object.
    const QList<AudioFileInfo> &m_infos;
    const QList<bool> &m_cut;
};

// The copyable mono or stereo format with the largest summed duration; the first seen wins a tie.
std::optional<std::pair<Target, double>> dominantFormat(const Units &units)
{
    // A list searched in order, not a hash, so that candidates stay in the order they were first
    // seen and a tie has a defined winner.
    QList<std::pair<Target, double>> candidates;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const AudioFileInfo &info = units.at(i);
        // More than two channels cannot be a target, since encodingSettings() expresses only mono
        // or stereo and the re-encoded units would not match the copied ones. Passthrough has no
        // such limit.
        if (!units.copyable(i) || info.channels > 2)
            continue;
        auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const auto &entry) { return entry.first == formatOf(info); });
        if (candidate == candidates.end())
            candidates.append({formatOf(info), info.duration});
        else
            candidate->second += info.duration;
    }
    std::optional<std::pair<Target, double>> best;
    for (const auto &candidate : candidates) {
        if (!best || candidate.second > best->second)
            best = candidate;
    }
    return best;
}

Plan hybrid(const Units &units, const Target &target)
{
    Plan plan{ProcessingMode::hybrid, std::nullopt, target, {}};
    for (qsizetype i = 0; i < units.size(); ++i) {
        // The plan's reason is that of the first unit not copied. plan() gets here only after
        // passthrough failed, so there is at least one: if all units matched the target, the first
        // one's format would be the target.
        plan.copy.append(units.copyableAs(i, target));
        if (!plan.copy.last() && !plan.reason)
            plan.reason = units.reason(i);
    }
    return plan;
}

} // namespace

bool Plan::copiesFile(qsizetype index) const
{
    switch (mode) {
    case ProcessingMode::passthrough:
        return true;
    case ProcessingMode::transcode:
        return false;
    case ProcessingMode::hybrid:
        // An index outside the flags counts as not copied.
        return index >= 0 && index < copy.size() && copy[index];
    }
    return false;
}

EncodingSettings Plan::encodingSettings(const EncodingSettings &settings) const
{
    EncodingSettings result = settings;
    // The bit rate stays as requested here; bitrate() fits it to the new format afterwards.
    if (target) {
        result.sampleRate = target->sampleRate;
        result.channels = target->channels == 1 ? EncodingSettings::Channels::mono
                                                : EncodingSettings::Channels::stereo;
    }
    return result;
}

int Plan::bitrate(const QList<AudioFileInfo> &infos, const EncodingSettings &settings) const
{
    switch (mode) {
    case ProcessingMode::passthrough:
        return averageBitrate(infos);
    case ProcessingMode::transcode:
        return AACBitrate::effective(settings);
    case ProcessingMode::hybrid:
        break;
    }
    // The limit is worked out for the target's format, which may allow less than the requested
    // sample rate and channels would.
    const int encoded = AACBitrate::effective(encodingSettings(settings));
    double total = 0;
    double weighted = 0;
    for (qsizetype i = 0; i < infos.size(); ++i) {
        // Example: 3000 s copied at 64000 and 1000 s encoded at 128000 give 320000000 / 4000 =
        // 80000. A copied unit without a known rate adds 0 and pulls the average down.
        const double rate = copiesFile(i) ? double(infos[i].bitrate.value_or(0)) : double(encoded);
        total += infos[i].duration;
        weighted += rate * infos[i].duration;
    }
    // Without any duration there is nothing to weight by, so the encoder's rate stands and no
    // division by zero occurs.
    return total > 0 ? int(weighted / total) : encoded;
}

int averageBitrate(const QList<AudioFileInfo> &infos)
{
    double total = 0;
    double weighted = 0;
    for (const AudioFileInfo &info : infos) {
        total += info.duration;
        weighted += double(info.bitrate.value_or(0)) * info.duration;
    }
    return total > 0 ? int(weighted / total) : 0;
}

Plan plan(const QList<Chapter> &chapters, const EncodingSettings &settings)
{
    QList<AudioFileInfo> infos;
    QList<bool> cut;
    // Info and flag are appended in pairs, so index i means the same unit in both lists.
    for (const BuildUnit &unit : BuildUnit::units(chapters)) {
        infos.append(unit.info);
        cut.append(unit.isCut());
    }
    return plan(infos, cut, settings);
}

Plan plan(const QList<AudioFileInfo> &infos, const QList<bool> &cut, const EncodingSettings &settings)
{
    // The policy comes first, so even a book without units gets this reason.
    if (settings.policy == EncodingSettings::Policy::alwaysReencode)
        return Plan{ProcessingMode::transcode, Reason{Reason::AlwaysReencode{}}, std::nullopt, {}};
    if (infos.isEmpty())
        return Plan{ProcessingMode::transcode, std::nullopt, std::nullopt, {}};

    const Units units(infos, cut);
    // Needs the check for an empty list above. Being the first unit's own format, it fails for
    // that unit only when the unit is not copyable at all.
    const Target reference = formatOf(infos.first());
    qsizetype firstFailure = 0;
    while (firstFailure < units.size() && units.copyableAs(firstFailure, reference))
        ++firstFailure;
    if (firstFailure == units.size())
        return Plan{ProcessingMode::passthrough, std::nullopt, std::nullopt, {}};

    const std::optional<std::pair<Target, double>> best = dominantFormat(units);
    // The total includes units that cannot be copied. Out of 3600 s, a format with 1800 s leads to
    // a hybrid plan and one with 1799 s does not.
    if (best && 2 * best->second >= units.totalDuration())
        return hybrid(units, best->first);
    // This reason is judged against the first unit's format, not the dominant one.
    return Plan{ProcessingMode::transcode, units.reason(firstFailure), std::nullopt, {}};
}

std::optional<Reason> incompatibility(const AudioFileInfo &info)
{
    if (info.codec != QLatin1String("aac"))
        return Reason{Reason::NotAAC{info.filename, info.codec}};
    // An absent profile passes; only a known one other than LC rules out the copy.
    if (info.profile && *info.profile != QLatin1String("LC"))
        return Reason{Reason::UnsupportedProfile{info.filename, *info.profile}};
    // Without this, two files with equally unknown values would compare as the same format and be
    // copied together.
    if (info.channels <= 0 || info.sampleRate <= 0)
        return Reason{Reason::FormatMismatch{info.filename}};
    return std::nullopt;
}

// Judges the file by itself: cuts, edit lists and the other files' formats play no part.
ProcessingMode mode(const AudioFileInfo &info)
{
    return incompatibility(info) ? ProcessingMode::transcode : ProcessingMode::passthrough;
}

} // namespace BuildPlanner

#pragma once

#include "plan/BuildUnit.h"
#include "model/AudioFileInfo.h"
#include "model/Chapter.h"
#include "model/EncodingSettings.h"
#include "model/ProcessingMode.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// Decides, before any audio is touched, which build units are stream-copied and which re-encoded.
namespace BuildPlanner {

// The sample rate (Hz) and channel count of the copied units of a hybrid book.
struct Target
{
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const Target &) const = default;
};

inline size_t qHash(const Target &target, size_t seed = 0) noexcept
{
    return qHashMulti(seed, target.sampleRate, target.channels);
}

// Why audio is re-encoded.
struct Reason
{
    struct NotAAC
    {
        QString fileName;
        QString codec;
        bool operator==(const NotAAC &) const = default;
    };
    // AAC with a profile other than LC.
    struct UnsupportedProfile
    {
        QString fileName;
        QString profile;
        bool operator==(const UnsupportedProfile &) const = default;
    };
    // Sample rate or channel count unknown, or different from the copied format.
    struct FormatMismatch
    {
        QString fileName;
        bool operator==(const FormatMismatch &) const = default;
    };
    // A stream copy cannot start or stop inside a file.
    struct PartialFile
    {
        QString fileName;
        bool operator==(const PartialFile &) const = default;
    };
    // The file's edit list has a player skip audio that a copy of its frames would play.
    struct HiddenAudio
    {
        QString fileName;
        bool operator==(const HiddenAudio &) const = default;
    };
    struct AlwaysReencode
    {
        bool operator==(const AlwaysReencode &) const = default;
    };

    // The cases in declaration order, matching the alternatives of `value`, for switches.
    enum class Kind { notAAC, unsupportedProfile, formatMismatch, partialFile, hiddenAudio, alwaysReencode };

    std::variant<NotAAC, UnsupportedProfile, FormatMismatch, PartialFile, HiddenAudio, AlwaysReencode> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }

    bool operator==(const Reason &) const = default;
};

struct Plan
{
    ProcessingMode mode = ProcessingMode::transcode;
    // Why not everything is copied; absent for passthrough and for a book without units.
    std::optional<Reason> reason;
    // Hybrid only: the format of the copied units, to which the others are re-encoded.
    std::optional<Target> target;
    // Hybrid only: one flag per build unit, true when the unit is copied.
    QList<bool> copy;

    bool copiesFile(qsizetype index) const;
    // The settings the re-encoded units of this plan use: the target's format when there is one.
    EncodingSettings encodingSettings(const EncodingSettings &settings) const;
    // The bit rate a build result reports for this plan over these units: the sources' own where
    // they are copied, the encoder's where they are encoded, weighted by duration.
    int bitrate(const QList<AudioFileInfo> &infos, const EncodingSettings &settings) const;

    bool operator==(const Plan &) const = default;
};

// Groups the chapters into build units and plans over them.
Plan plan(const QList<Chapter> &chapters, const EncodingSettings &settings);

// One info and one cut flag per build unit; missing trailing flags count as false. Only the
// settings' policy is read. A unit is copied only when its info's edit list hides no audio.
Plan plan(const QList<AudioFileInfo> &units, const QList<bool> &cut, const EncodingSettings &settings);

// Why the file cannot be copied as AAC-LC, if it cannot.
std::optional<Reason> incompatibility(const AudioFileInfo &info);

ProcessingMode mode(const AudioFileInfo &info);

// The sources' bit rates weighted by duration; a source without one counts as 0.
int averageBitrate(const QList<AudioFileInfo> &infos);

} // namespace BuildPlanner

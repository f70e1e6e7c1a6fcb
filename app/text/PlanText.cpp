/*
 * Describes a build plan in translated sentences: what will happen to the audio, and why any of it
 * is re-encoded. The plan's mode picks the summary, and the kind of its reason picks the
 * explanation. Both only read the plan.
 */
#include "PlanText.h"

#include "text/AudioFormatName.h"

using BuildPlanner::Reason;

PlanText::HybridCounts PlanText::hybridCounts(const BuildPlanner::Plan &plan)
{
    // `copy` holds one flag per unit, true where the audio is copied. Flags of true, false, false
    // give 2 re-encoded of 3.
    return {plan.copy.count(false), plan.copy.size()};
}

QString PlanText::summary(const BuildPlanner::Plan &plan)
{
    switch (plan.mode) {
    case ProcessingMode::passthrough:
        return tr("Passthrough, no re-encoding");
    case ProcessingMode::transcode:
        break;
    case ProcessingMode::hybrid: {
        const HybridCounts counts = hybridCounts(plan);
        // tr() fills %n with the total and chooses the plural form by it; arg() then fills %1 with
        // the re-encoded count. For 2 of 3, the plural follows the 3.
        return tr("Re-encoding %1 of %n file(s)", nullptr, int(counts.total)).arg(counts.reencoded);
    }
    }
    return tr("Re-encoding to AAC");
}

std::optional<QString> PlanText::reasonText(const BuildPlanner::Plan &plan)
{
    if (!plan.reason)
        return std::nullopt;
    const Reason::Kind kind = plan.reason->kind();
    // The kind must match the alternative stored in `value`, because std::get throws
    // std::bad_variant_access on a mismatch.
    switch (kind) {
    case Reason::Kind::notAAC: {
        const auto &reason = std::get<Reason::NotAAC>(plan.reason->value);
        // One arg() call for both, so that a "%2" in the file name stays text.
        return tr("“%1” is %2, not AAC.").arg(reason.fileName, AudioFormatName::name(reason.codec));
    }
    case Reason::Kind::unsupportedProfile: {
        const auto &reason = std::get<Reason::UnsupportedProfile>(plan.reason->value);
        return tr("“%1” uses %2, which is re-encoded to AAC-LC.").arg(reason.fileName, reason.profile);
    }
    case Reason::Kind::formatMismatch:
        return tr("“%1” has a different sample rate or channel count.")
            .arg(std::get<Reason::FormatMismatch>(plan.reason->value).fileName);
    case Reason::Kind::partialFile:
        return tr("Only some chapters of “%1” are used, so they are re-encoded.")
            .arg(std::get<Reason::PartialFile>(plan.reason->value).fileName);
    case Reason::Kind::hiddenAudio:
        return tr("“%1” holds audio that players skip, so it is re-encoded.")
            .arg(std::get<Reason::HiddenAudio>(plan.reason->value).fileName);
    // Names no file, so it takes the sentence after the switch.
    case Reason::Kind::alwaysReencode:
        break;
    }
    return tr("“Re-encode: Always” is selected in Settings.");
}

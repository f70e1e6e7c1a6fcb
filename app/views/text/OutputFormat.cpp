/*
 * Builds the encoding settings from plain preference values and words them as one line of text.
 * The audio line uses that wording unless the plan copies audio, in which case the plan's own
 * summary takes its place.
 */
#include "OutputFormat.h"

#include "LocaleFormat.h"
#include "text/PlanText.h"
#include "plan/AACBitrate.h"

#include <QCoreApplication>
#include <cmath>

EncodingSettings OutputFormat::currentSettings(int sampleRate, int channels, int bitrate,
                                               EncodingSettings::Policy policy)
{
    EncodingSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels == 1 ? EncodingSettings::Channels::mono : EncodingSettings::Channels::stereo;
    settings.bitrate = bitrate;
    settings.codec = EncodingSettings::Codec::aac;
    settings.policy = policy;
    settings.enableChapters = true;
    return settings;
}

QString OutputFormat::formatDescription(const EncodingSettings &settings)
{
    const int kbps = AACBitrate::effective(settings) / 1000;
    // Rounding to tenths of a kHz first decides whether a decimal is needed: 44100 gives 441 and
    // reads 44.1, 48000 gives 480 and reads 48, and 11025 gives 110 and reads 11.
    const double tenths = std::round(settings.sampleRate / 100.0);
    const QString kHz = std::fmod(tenths, 10.0) == 0
                            ? LocaleFormat::locale().toString(qint64(tenths / 10))
                            : LocaleFormat::locale().toString(tenths / 10, 'f', 1);
    const QString channels = settings.channels == EncodingSettings::Channels::mono
                                 ? QCoreApplication::translate("OutputFormat", "Mono")
                                 : QCoreApplication::translate("OutputFormat", "Stereo");
    return QStringLiteral("AAC · ") + QString::number(kbps) + QStringLiteral(" kbps · ") + kHz
           + QStringLiteral(" kHz · ") + channels;
}

QString OutputFormat::audioLine(const std::optional<BuildPlanner::Plan> &plan, const EncodingSettings &settings)
{
    // An absent plan stops the test before it is dereferenced, and the summary below is reached
    // only when a plan exists.
    const bool copies = plan && (plan->mode == ProcessingMode::passthrough || plan->mode == ProcessingMode::hybrid);
    return QCoreApplication::translate("OutputFormat", "Audio") + QStringLiteral(" · ")
           + (copies ? PlanText::summary(*plan) : formatDescription(settings));
}

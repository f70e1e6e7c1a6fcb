#include "TranscodedAudio.h"

#include "build/BookAudio.h"
#include "build/BuildArguments.h"
#include "build/OnwardProgress.h"
#include "model/AppLogger.h"

namespace {

int channelCount(EncodingSettings::Channels channels)
{
    return channels == EncodingSettings::Channels::mono ? 1 : 2;
}

} // namespace

TranscodedAudio::TranscodedAudio(FFmpegTools ffmpegTools)
    : tools(std::move(ffmpegTools))
{
}

WrittenAudio TranscodedAudio::write(const QList<UnitRecord> &units, const EncodingSettings &settings,
                                    const StretchedTranscode::Into &into, const QUrl &output, const Progress &progress,
                                    std::stop_token stop) const
{
    const int channels = channelCount(settings.channels);
    const StretchedTranscode::Reader seekingReader = [&](int i, qint64 from) {
        const QStringList start = from > 0 ? BuildArguments::seek(from, settings.sampleRate) : units[i].cut;
        return BuildArguments::pcmReader(start + BuildArguments::playedEnd(units[i].unit), units[i].info().url,
                                         settings.sampleRate, channels);
    };
    const AudioPipeline::ReaderArguments reader = [&](int i) { return seekingReader(i, 0); };
    // Stretches that cannot be joined leave the work to one encoder; the fraction never goes back.
    OnwardProgress reported(progress);
    const Progress onward = reported.handler();
    // A book long enough for stretches is encoded on every core; one that cannot be joined, or a
    // short one, goes through one encoder.
    double seconds = 0;
    for (const UnitRecord &unit : units)
        seconds += unit.info().duration;
    if (const int stretches = StretchedTranscode::stretchCount(seconds, BookAudio::encoderWidth()); stretches > 1) {
        try {
            const BookPackager::Mux mux = StretchedTranscode(tools).encode(
                units, StretchedTranscode::sources(units, settings.sampleRate), seekingReader, settings.sampleRate,
                channels, settings, stretches, into, onward, stop);
            return WrittenAudio{mux.units, mux};
        } catch (const StretchedTranscode::Unjoinable &why) {
            AppLogger::shared().info(QStringLiteral("Encoding in stretches failed: ") + QString::fromUtf8(why.what())
                                     + QStringLiteral("; encoding with one encoder"));
        }
    }
    const QStringList writer = BuildArguments::pcmWriter(settings.sampleRate, channels, settings, output);
    const QList<AudioPipeline::Delivery> deliveries = AudioPipeline(tools).stream(
        units, writer, reader, AudioPipeline::RawFormat::pcm, onward, stop);

    // The units' samples go into one encoder as one stream: their frames are not their own.
    WrittenAudio written{units, std::nullopt};
    for (qsizetype i = 0; i < deliveries.size(); ++i)
        written.units[i].length = double(deliveries[i].bytes / (4 * channels)) / settings.sampleRate;
    return written;
}

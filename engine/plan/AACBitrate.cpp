/*
 * Fits a requested AAC bit rate to what the encoder accepts: one function lists the offered rates
 * under the limit, the other picks from that sorted list and falls back on the request itself when
 * the list is empty or not consulted.
 */
#include "AACBitrate.h"

#include <algorithm>

namespace AACBitrate {

namespace {

// ffmpeg's aac encoder: at most 6 bits per sample and channel.
constexpr qint64 bitsPerSamplePerChannel = 6;

} // namespace

QList<int> applicable(int sampleRate, int channels)
{
    QList<int> rates;
    if (sampleRate <= 0 || channels <= 0)
        return rates;
    // The qint64 constant widens the product before it can overflow int. 22050 Hz mono gives 6 *
    // 22050 * 1 = 132300 bits per second.
    const qint64 limit = bitsPerSamplePerChannel * sampleRate * channels;
    for (const int rate : EncodingSettings::bitrates) {
        if (rate <= limit)
            rates.append(rate);
    }
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    return rates;
}

int effective(const EncodingSettings &settings)
{
    if (settings.sampleRate > restrictedUpToSampleRate)
        return settings.bitrate;
    const QList<int> rates = applicable(settings.sampleRate, static_cast<int>(settings.channels));
    if (rates.isEmpty())
        return settings.bitrate;
    if (settings.bitrate >= rates.last())
        return rates.last();
    if (settings.bitrate <= rates.first())
        return rates.first();
    // The request now lies strictly between the first and last rates, so the bound is never
    // begin() and stepping back is valid; a request equal to an offered rate returns that rate.
    const auto above = std::upper_bound(rates.begin(), rates.end(), settings.bitrate);
    return *std::prev(above);
}

} // namespace AACBitrate

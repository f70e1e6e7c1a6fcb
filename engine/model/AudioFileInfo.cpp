#include "AudioFileInfo.h"

#include "model/TextRules.h"

namespace {

// The most samples an AAC encoder puts ahead of the audio: none, ffmpeg's and FAAC's one frame, the
// Fraunhofer encoder's two, Apple's 2112.
constexpr qint64 longestPriming = 2112;

// The samples of one AAC frame.
constexpr qint64 frameSamples = 1024;

} // namespace

bool AudioFileInfo::EditedAudio::hidesAudio() const
{
    // Encoders also start a little past their priming (ffmpeg 128 samples into the next frame for
    // some sources): a copy then plays a few milliseconds that a player skips, none of them audible
    // as audio of its own. Anything further in is audio a player was meant to skip.
    return !single || start < 0 || start > longestPriming + frameSamples;
}

AudioFileInfo::AudioFileInfo(const QUrl &fileURL, double seconds, const AudioFormat &audioFormat,
                             const QString &codecName, const std::optional<QString> &codecProfile,
                             int hertz, int channelCount, std::optional<qint64> bitsPerSecond,
                             const QMap<QString, QString> &fileTags, bool embeddedCover,
                             const QList<EmbeddedChapter> &marks)
    : url(fileURL)
    , filename(TextRules::lastPathComponent(fileURL))
    , duration(seconds)
    , format(audioFormat)
    , codec(codecName)
    , profile(codecProfile)
    , sampleRate(hertz)
    , channels(channelCount)
    , bitrate(bitsPerSecond)
    , tags(fileTags)
    , hasEmbeddedCover(embeddedCover)
    , chapters(marks)
{
}

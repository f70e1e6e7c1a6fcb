#include "AudioFileInfo.h"

#include "model/TextRules.h"

#include <algorithm>
#include <array>

namespace {

// The samples that AAC encoders put ahead of the audio: none, ffmpeg's and FAAC's one frame, the
// Fraunhofer encoder's two, Apple's 2112.
constexpr std::array<qint64, 4> encoderPriming{0, 1024, 2048, 2112};

} // namespace

bool AudioFileInfo::EditedAudio::hidesAudio() const
{
    return !single || std::find(encoderPriming.begin(), encoderPriming.end(), start) == encoderPriming.end();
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

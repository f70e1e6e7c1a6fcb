#include "AudioFileInfo.h"

#include "model/TextRules.h"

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

/*
 * Maps a codec identifier to a display name: fixed names first, then prefixes, then upper case.
 */
#include "AudioFormatName.h"

#include <utility>

QString AudioFormatName::name(const QString &codec)
{
    static constexpr std::pair<const char *, const char *> fixedNames[] = {
        {"mp3", "MP3"}, {"flac", "FLAC"}, {"alac", "Apple Lossless"}, {"vorbis", "Ogg Vorbis"}, {"opus", "Opus"},
    };
    for (const auto &[raw, shown] : fixedNames) {
        if (codec == QLatin1String(raw))
            return QString::fromLatin1(shown);
    }
    // Covers variants such as pcm_s16le and pcm_f32le.
    if (codec.startsWith(QLatin1String("pcm_")))
        return tr("uncompressed audio");
    if (codec.startsWith(QLatin1String("wma")))
        return QStringLiteral("WMA");
    // "aac" becomes "AAC", and an empty codec stays empty.
    return codec.toUpper();
}

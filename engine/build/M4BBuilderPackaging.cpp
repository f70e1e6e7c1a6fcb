/*
 * Supplies the encoder options and the command line that joins audio, metadata and an optional
 * cover into one M4B file. The transcoding and hybrid paths share encoderArguments(), so both
 * derive codec and bit rate the same way. packageArguments() only assembles a list, while
 * package() runs one whose audio does not have to be piped in.
 */
#include "M4BBuilder.h"

#include "build/BuildError.h"
#include "model/AppLogger.h"
#include "tools/AACBitrate.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegError.h"

QStringList M4BBuilder::encoderArguments(const EncodingSettings &settings)
{
    // ffmpeg's own encoder at every rate: the system encoder of the original platform does not exist
    // here. Its bit rate is the one the build reports.
    return {
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
        QString::number(AACBitrate::effective(settings)),
    };
}

bool M4BBuilder::usesAudioToolbox(int sampleRate)
{
    return sampleRate <= AACBitrate::restrictedUpToSampleRate;
}

// The maps address inputs by number: audio is 0, metadata 1 and the cover 2. `audioInput` must
// therefore hold exactly one -i, or they would point at the wrong input.
QStringList M4BBuilder::packageArguments(const QStringList &audioInput, const QUrl &metadata,
                                         const std::optional<QUrl> &cover, const QString &language,
                                         bool includeChapters, const QStringList &tagArguments, const QUrl &output)
{
    QStringList arguments = audioInput;
    arguments << QStringLiteral("-f") << QStringLiteral("ffmetadata") << QStringLiteral("-i") << FFArgument::path(metadata);
    // The image reader takes a path as a numbered pattern unless told otherwise, and a '%' in the
    // workspace path would then name no file.
    if (cover)
        arguments << QStringLiteral("-f") << QStringLiteral("image2") << QStringLiteral("-pattern_type")
                  << QStringLiteral("none") << QStringLiteral("-c:v") << QStringLiteral("mjpeg")
                  << QStringLiteral("-i") << FFArgument::path(*cover);
    arguments << QStringLiteral("-map") << QStringLiteral("0:a");
    // Without the attached_pic disposition the picture would become an ordinary video track.
    if (cover)
        arguments << QStringLiteral("-map") << QStringLiteral("2:v") << QStringLiteral("-disposition:v")
                  << QStringLiteral("attached_pic");
    // The -1 turns chapters off; leaving the option out would let ffmpeg copy them from an input
    // by itself.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("1") << QStringLiteral("-map_chapters")
              << (includeChapters ? QStringLiteral("1") : QStringLiteral("-1"));
    arguments << tagArguments;
    arguments << QStringLiteral("-metadata:s:a:0") << QStringLiteral("language=") + language;
    arguments << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-f") << QStringLiteral("ipod")
              << QStringLiteral("-brand") << QStringLiteral("M4B ") << FFArgument::path(output);
    return arguments;
}

void M4BBuilder::package(const QStringList &arguments, std::stop_token stop) const
{
    try {
        tools.ffmpeg(arguments)->run({}, FFmpegProcess::StandardOutput::discard(), {}, stop);
    } catch (const FFmpegError &error) {
        // Only a failed run becomes a packaging error; other kinds reach the caller unchanged.
        if (error.kind() != FFmpegError::Kind::failed)
            throw;
        AppLogger::shared().error(QStringLiteral("Packaging failed: ") + error.details());
        throw BuildError::packagingFailed(error.details());
    }
}

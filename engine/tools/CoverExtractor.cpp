#include "CoverExtractor.h"

#include "tools/FFArgument.h"

QStringList CoverExtractor::arguments(const QUrl &file)
{
    return {QStringLiteral("-i"), FFArgument::path(file),
            QStringLiteral("-map"), QStringLiteral("0:v:0"),
            QStringLiteral("-c"), QStringLiteral("copy"),
            QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-f"), QStringLiteral("image2pipe"),
            QStringLiteral("pipe:1")};
}

std::optional<Cover> CoverExtractor::extractCover(const QUrl &file, std::stop_token stop) const
{
    const FFmpegProcess::Result result = m_tools.ffmpeg(arguments(file))
        ->run({}, FFmpegProcess::StandardOutput::capture(), {}, std::move(stop));
    return Cover::fromImageData(result.standardOutput);
}

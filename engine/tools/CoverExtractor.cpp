#include "CoverExtractor.h"

#include "tools/CoverProcessor.h"
#include "tools/FFArgument.h"
#include "tools/FFmpegError.h"

namespace {

[[noreturn]] void refuse()
{
    throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
}

} // namespace

QStringList CoverExtractor::arguments(const QUrl &file)
{
    return {QStringLiteral("-i"), FFArgument::path(file),
            QStringLiteral("-map"), QStringLiteral("0:v:0"),
            QStringLiteral("-c"), QStringLiteral("copy"),
            QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-f"), QStringLiteral("image2pipe"),
            QStringLiteral("pipe:1")};
}

QStringList CoverExtractor::sizeArguments(const QUrl &file)
{
    return {QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("packet=size"),
            QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            FFArgument::path(file)};
}

std::optional<qint64> CoverExtractor::pictureSize(const SourceFile &file, std::stop_token stop) const
{
    // A few lines at most; more is no answer to this question.
    constexpr qint64 largestAnswer = 4096;
    const QByteArray output = m_tools.ffprobe(sizeArguments(file.url()), file)
        ->run({}, FFmpegProcess::StandardOutput::capture(largestAnswer), {}, std::move(stop)).standardOutput;
    bool ok = false;
    const qint64 size = output.split('\n').constFirst().trimmed().toLongLong(&ok);
    return ok && size >= 0 ? std::optional(size) : std::nullopt;
}

std::optional<Cover> CoverExtractor::extractCover(const QUrl &file, std::stop_token stop) const
{
    const SourceFile source = SourceFile::open(file);
    if (const std::optional<qint64> size = pictureSize(source, stop); size && *size > m_largestPicture)
        refuse();
    try {
        const FFmpegProcess::Result result = m_tools.ffmpeg(arguments(file), source)
            ->run({}, FFmpegProcess::StandardOutput::capture(m_largestPicture), {}, std::move(stop));
        return Cover::fromImageData(result.standardOutput);
    } catch (const FFmpegError &error) {
        if (error.kind() == FFmpegError::Kind::outputTooLarge)
            refuse();
        throw;
    }
}

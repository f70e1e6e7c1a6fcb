#include "CoverExtractor.h"

#include "tools/CoverProcessor.h"
#include "tools/FFArgument.h"
#include "model/FFmpegError.h"

#include <algorithm>

namespace {

[[noreturn]] void refuse()
{
    throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
}

// The tools read an attached picture whole while they open the file, before anything is asked of
// it, growing one block to its size: no block may be larger than the largest picture, with room for
// the padding the tools put after every packet and for their own buffers of a few megabytes.
constexpr qint64 packetPadding = 64;
constexpr qint64 smallestAllocationBound = 16 * 1024 * 1024;

// The bound made the tool give up: the picture is larger than it may be.
bool ranOutOfBound(const FFmpegError &error)
{
    return error.kind() == FFmpegError::Kind::failed && error.details().contains(QLatin1String("Cannot allocate memory"));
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

qint64 CoverExtractor::allocationBound() const
{
    return std::max(m_largestPicture, smallestAllocationBound) + packetPadding;
}

QStringList CoverExtractor::bounded(const QStringList &arguments) const
{
    return QStringList{QStringLiteral("-max_alloc"), QString::number(allocationBound())} + arguments;
}

FFmpegTools CoverExtractor::pictureTools() const
{
    // The one run that reads the pictures of a source: the bound on its allocations keeps it within
    // the largest picture.
    return m_tools.withLargestPicture(FFmpegProcess::everyPicture);
}

std::optional<qint64> CoverExtractor::pictureSize(const SourceFile &file, std::stop_token stop) const
{
    // A few lines at most; more is no answer to this question.
    constexpr qint64 largestAnswer = 4096;
    const QByteArray output = pictureTools().ffprobe(bounded(sizeArguments(file.url())), file)
        ->run({}, FFmpegProcess::StandardOutput::capture(largestAnswer), {}, std::move(stop)).standardOutput;
    bool ok = false;
    const qint64 size = output.split('\n').constFirst().trimmed().toLongLong(&ok);
    return ok && size >= 0 ? std::optional(size) : std::nullopt;
}

std::optional<Cover> CoverExtractor::extractCover(const QUrl &file, std::stop_token stop) const
{
    const SourceFile source = SourceFile::open(file);
    try {
        if (const std::optional<qint64> size = pictureSize(source, stop); size && *size > m_largestPicture)
            refuse();
        const FFmpegProcess::Result result = pictureTools().ffmpeg(bounded(arguments(file)), source)
            ->run({}, FFmpegProcess::StandardOutput::capture(m_largestPicture), {}, std::move(stop));
        return Cover::fromImageData(result.standardOutput);
    } catch (const FFmpegError &error) {
        if (error.kind() == FFmpegError::Kind::outputTooLarge || ranOutOfBound(error))
            refuse();
        throw;
    }
}

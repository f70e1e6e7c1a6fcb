#pragma once

#include "base/ImageSource.h"
#include "base/SourceFile.h"
#include "model/Cover.h"
#include "tools/FFmpegTools.h"

#include <QUrl>
#include <optional>
#include <stop_token>

// Copies the attached picture of an audio file out of it, byte for byte, with one ffmpeg run. A
// picture larger than a chosen cover file may be is refused without being read whole: its size is
// asked of ffprobe first, both tools are run with no memory block allowed much past that size (they
// load the picture as they open the file), and a copy that grows past it all the same is stopped.
class CoverExtractor
{
public:
    explicit CoverExtractor(const FFmpegTools &tools, qint64 largestPicture = ImageSource::largestData)
        : m_tools(tools), m_largestPicture(largestPicture)
    {
    }

    const FFmpegTools &tools() const noexcept { return m_tools; }

    // The first video stream's first frame, copied unchanged; no value when ffmpeg succeeds but
    // what it gives is not a readable image. Throws CoverProcessor::ProcessingError
    // (unreadableImage) when the picture is larger than the largest picture, FFmpegError (failed
    // when the file has no video stream or cannot be read), SourceFile::Refused when the file is
    // missing, no regular file or changes while it is read, and CancellationError unchanged. The
    // tools read the file as every source is read (SourceInput).
    std::optional<Cover> extractCover(const QUrl &file, std::stop_token stop = {}) const;

    static QStringList arguments(const QUrl &file);
    // ffprobe's arguments that print the size of the first video stream's first packet.
    static QStringList sizeArguments(const QUrl &file);
    // The largest memory block either tool may take: the largest picture and the tools' padding,
    // and never less than their own buffers need.
    qint64 allocationBound() const;
    // `arguments` for a run with that bound.
    QStringList bounded(const QStringList &arguments) const;

private:
    // The tools, reading the file with its pictures.
    FFmpegTools pictureTools() const;
    std::optional<qint64> pictureSize(const SourceFile &file, std::stop_token stop) const;

    FFmpegTools m_tools;
    qint64 m_largestPicture;
};

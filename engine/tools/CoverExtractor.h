#pragma once

#include "model/Cover.h"
#include "tools/FFmpegTools.h"

#include <QUrl>
#include <optional>
#include <stop_token>

// Copies the attached picture of an audio file out of it, byte for byte, with one ffmpeg run.
class CoverExtractor
{
public:
    explicit CoverExtractor(const FFmpegTools &tools) : m_tools(tools) {}

    const FFmpegTools &tools() const noexcept { return m_tools; }

    // The first video stream's first frame, copied unchanged; no value when ffmpeg succeeds but
    // what it gives is not a readable image. Throws FFmpegError (failed when the file has no video
    // stream or cannot be read) and CancellationError unchanged.
    std::optional<Cover> extractCover(const QUrl &file, std::stop_token stop = {}) const;

    static QStringList arguments(const QUrl &file);

private:
    FFmpegTools m_tools;
};

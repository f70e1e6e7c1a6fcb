#pragma once

#include <QtGlobal>
#include <optional>

// One progress report of an ffmpeg run: a block of key=value lines ended by its "progress" line.
struct FFmpegProgress
{
    std::optional<double> outTime; // seconds of output produced so far
    std::optional<double> speed;   // multiple of real time
    std::optional<qint64> totalSize; // bytes of output written so far
    bool isFinished = false;

    bool operator==(const FFmpegProgress &) const = default;
};

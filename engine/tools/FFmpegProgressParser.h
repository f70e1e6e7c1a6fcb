#pragma once

#include "FFmpegProgress.h"

#include <QByteArrayView>
#include <QStringView>
#include <optional>

// Reads the progress blocks that "-progress pipe:2" makes ffmpeg write to its standard error.
// One parser serves one stream; values never leak from one block into the next.
class FFmpegProgressParser
{
public:
    // True when the text before the line's first "=", exactly as it stands, is one of the keys
    // ffmpeg writes in its progress blocks.
    static bool isProgressLine(QStringView line);
    static bool isProgressLine(QByteArrayView line);

    // Takes one line; gives a report at the line that ends a block.
    std::optional<FFmpegProgress> consume(QStringView line);

private:
    std::optional<double> m_outTime;
    std::optional<double> m_speed;
    std::optional<qint64> m_totalSize;
};

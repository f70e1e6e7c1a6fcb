#include "M4BBuilder.h"

#include <charconv>

M4BBuilder::M4BBuilder(const FFmpegTools &ffmpegTools, const QUrl &root)
    : tools(ffmpegTools)
    , workspaceRoot(root)
{
}

QString M4BBuilder::secondsArgument(double seconds)
{
    // ffmpeg reads no exponent form ("5e-05"), so the value is written in fixed notation.
    char buffer[512];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(seconds, 'f', 6);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

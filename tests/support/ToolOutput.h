#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the real ffmpeg and ffprobe of the build's helpers folder say about the files a test made.
namespace ToolOutput {

// The standard output of the helpers folder's `tool` ("ffmpeg", "ffprobe") run with `arguments`.
QByteArray run(const QString &tool, const QStringList &arguments);

// The packets of the first audio stream of the file at `path` as its demuxer delivers them.
qint64 audioPackets(const QString &path);

} // namespace ToolOutput

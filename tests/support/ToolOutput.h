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

// Changes the first entry of the file's version 0 edit list as ffmpeg writes it (a 32-bit segment
// duration in the movie's time scale, 1000, then a 32-bit media time in samples): the duration by
// `durationChange` and the media time by `mediaTimeChange`. False when the file has no such list or
// cannot be written.
bool changeFirstEdit(const QString &path, qint32 durationChange, qint32 mediaTimeChange);

} // namespace ToolOutput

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

// The samples of the packets of the first audio stream of the file at `path` as its demuxer delivers
// them, 1024 each but the last, which lasts as long as the file's sample table makes it: it may end
// inside its frame, where the edit list ends the audio.
qint64 heldSamples(const QString &path);

// The samples that a player plays of the first audio stream of the MPEG-4 file at `path`, as the
// edit list gives its length at `sampleRate`; -1 when the stream does not count in that rate (it is
// no MPEG-4 stream) or does not say.
qint64 playedSamples(const QString &path, int sampleRate);

// The samples per channel of the first audio stream of the file at `path` as ffmpeg decodes it at
// `sampleRate`, which decodes the frame an edit list ends in whole; no more than a player plays.
qint64 decodedPlayedSamples(const QString &path, int sampleRate);

// Changes the first entry of the file's version 0 edit list as ffmpeg writes it (a 32-bit segment
// duration in the movie's time scale, 1000, then a 32-bit media time in samples): the duration by
// `durationChange` and the media time by `mediaTimeChange`. False when the file has no such list or
// cannot be written.
bool changeFirstEdit(const QString &path, qint32 durationChange, qint32 mediaTimeChange);

// Writes to `alias` the MPEG-4 file at `path`, whose "moov" atom comes before its "mdat" (as
// "-movflags +faststart" writes it), without its "mdat" atom and with its first data reference made
// of `type` ("alis", "url ") and no longer marked as the file itself: a file that keeps its samples
// in another file, into which its chunk offsets point. False when the file holds no data reference
// or `alias` cannot be written.
bool referToAnotherFile(const QString &path, const QString &alias, const QByteArray &type);

// Writes to `alias` the same file without its "mdat" atom, the first data reference of its track
// `track` (counted from 0) made an alias record that names `target` by its path, marked as the
// file itself when `markedAsItself`, as old QuickTime files name the file that holds their
// samples. False when the file holds no such track or `alias` cannot be written.
bool nameAnotherFile(const QString &path, const QString &alias, const QString &target, int track, bool markedAsItself);

} // namespace ToolOutput

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// How a tool run reads a source file the user chose: through the descriptor the engine opened and
// checked (SourceFile), which the run inherits (FFmpegProcess::readFrom), and with no demuxer that
// reads other files or addresses named inside its input (playlists, manifests, concat scripts) and
// no protocol but that of a local file. So a run reads exactly the file that was checked, and that
// file alone: a name swapped for a FIFO meanwhile, or a manifest renamed to .mp3, reads nothing else.
namespace SourceInput {

// The name of the `k`-th source a run reads from, for a command line or a concat list.
QString name(int k = 0);

// `log` with each source's name (name(k) for the k-th of `sources`) given back as the file's own,
// as FFArgument::path names it, so that a tool's message names the file the user chose.
QString withFileNames(const QString &log, const QList<QUrl> &sources);

// The input options ahead of a source's name.
QStringList options();

// The demuxers a source may be read with: every one of the tools' but those refused.
const QStringList &readableFormats();
// The demuxers that read files, devices or network sessions other than their input.
const QStringList &refusedFormats();

// `arguments`, which name the source `file` as FFArgument::path names it (ffmpeg's input after
// "-i", or ffprobe's input), reading it instead as the first source the run reads from, with the
// options ahead. Throws std::invalid_argument when they do not name it.
QStringList bind(const QStringList &arguments, const QUrl &file);

// The refused demuxer that a run's log says its input called for; nothing when it names none.
std::optional<QString> refusedFormat(const QString &log);

} // namespace SourceInput

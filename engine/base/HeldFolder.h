#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Names of files reached through a folder this process holds open: "/proc/self/fd/<n>/<name>".
// The kernel resolves such a name through the descriptor itself, so it leads into the folder that
// was opened and checked, even after that folder, or any above it, has been renamed and another put
// in its place. A child reaches the folder the same way through a descriptor it inherits, under the
// number it has there (FFmpegProcess lends it).
namespace HeldFolder {

// The name of `name` inside the folder open at `folder`.
QString path(int folder, const QString &name);

// The descriptor that `argument` reaches a file through: an argument that is such a name, by
// itself or after "file:". Nothing for any other argument, and for a descriptor of this process
// that is no folder.
std::optional<int> folderOf(QStringView argument);

// `argument`, which folderOf() reads, naming the same file through the descriptor `folder`.
QString through(QStringView argument, int folder);

// Where the folder open at `folder` is now; empty when that cannot be read.
QString location(int folder);

// `text` with each name through a folder this process holds open given as where the file is now,
// for logs and messages.
QString shown(const QString &text);

} // namespace HeldFolder

#pragma once

#include <QByteArray>
#include <sys/types.h>
#include <vector>

// Starts a child process from an executable file, with no shell in between.
namespace ProcessSpawn {

// Starts `path` with `arguments` (the first being the program's name), its standard input, output
// and error on the three descriptors and no other descriptor open. The child starts with no blocked
// signals, default dispositions for the signals this process may ignore, and a process group of its
// own, so that a kill of the group also reaches anything it started. Gives the child's pid, or
// throws std::system_error with posix_spawn's error.
pid_t spawn(const QByteArray &path, const std::vector<QByteArray> &arguments, int input, int output, int error);

} // namespace ProcessSpawn

#pragma once

#include <QByteArray>
#include <sys/types.h>
#include <vector>

// Starts a child process from an executable file, with no shell in between.
namespace ProcessSpawn {

// Where the child finds the first of the descriptors it inherits.
constexpr int firstInherited = 3;

// Starts `path` with `arguments` (the first being the program's name), its standard input, output
// and error on the three descriptors, each of `inherited` on descriptor 3 and up in turn, and no
// other descriptor open. The child starts with no blocked
// signals, default dispositions for the signals this process may ignore, and a process group of its
// own, so that a kill of the group also reaches anything it started. The kernel kills the child
// when the thread that started it ends, so the calling thread must wait for the child (as every
// tool run does) and no child outlives the application. Gives the child's pid, or throws
// std::system_error with the error of the fork or the exec.
pid_t spawn(const QByteArray &path, const std::vector<QByteArray> &arguments, int input, int output, int error,
            const std::vector<int> &inherited = {});

} // namespace ProcessSpawn

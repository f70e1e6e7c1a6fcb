/*
 * Makes a pipe with both ends already owned by descriptors, or throws with pipe2's errno.
 */
#include "Pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

Pipe Pipe::create()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::system_category(), "pipe2");
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

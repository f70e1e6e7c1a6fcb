#include "FileDescriptor.h"

#include <unistd.h>

void FileDescriptor::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    // On Linux the descriptor is released even when close() reports EINTR, so it is never retried.
    if (old >= 0)
        ::close(old);
}

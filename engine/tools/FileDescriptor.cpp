#include "FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

void FileDescriptor::reset(int fd) noexcept
{
    const int old = std::exchange(m_fd, fd);
    // On Linux the descriptor is released even when close() reports EINTR, so it is never retried.
    if (old >= 0)
        ::close(old);
}

int FileDescriptor::writeAll(QByteArrayView bytes) const noexcept
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        bytes = bytes.sliced(written);
    }
    return 0;
}

/*
 * Moves bytes through a raw descriptor in loops that absorb short transfers and EINTR. copyRest()
 * is readRest() with a callback that passes each piece to writeAll(), so a piece is fully written
 * before the next read. writeAll() returns its errno, which copyRest() turns into an exception.
 */
#include "FileDescriptor.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <vector>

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
        // A write that takes nothing sets no errno, so EIO stands in and the loop cannot spin.
        if (written == 0)
            return EIO;
        bytes = bytes.sliced(written);
    }
    return 0;
}

qint64 FileDescriptor::readRest(size_t bufferSize, const std::function<bool(QByteArrayView)> &onChunk) const
{
    std::vector<char> buffer(bufferSize);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::system_category(), "read");
        if (got == 0)
            return total;
        // Counted before the callback runs, so the piece on which it gives false is in the total.
        total += got;
        if (!onChunk(QByteArrayView(buffer.data(), got)))
            return total;
    }
}

qint64 FileDescriptor::copyRest(const FileDescriptor &to, size_t bufferSize,
                                const std::function<void(QByteArrayView)> &onChunk) const
{
    return readRest(bufferSize, [&](QByteArrayView chunk) {
        if (onChunk)
            onChunk(chunk);
        if (const int error = to.writeAll(chunk))
            throw std::system_error(error, std::system_category(), "write");
        return true;
    });
}

#include "InPlaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void throwSystemError(const char *operation, int error = errno)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// The length of the file open at `fd`, which must be a regular file.
qint64 regularLength(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throwSystemError("fstat");
    if (!S_ISREG(status.st_mode))
        throwSystemError("open: not a regular file", EINVAL);
    return status.st_size;
}

} // namespace

InPlaceFile::InPlaceFile(const QUrl &file, Mode mode)
{
    if (!file.isLocalFile())
        throwSystemError("open", EINVAL);
    const QByteArray path = file.toLocalFile().toLocal8Bit();
    // No O_CREAT: a missing file is an error, never an empty new one. The open never waits (a FIFO
    // would wait for a writer), and only a regular file is kept.
    const int flags = (mode == Mode::update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    do
        fd = ::open(path.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwSystemError("open");
    m_fd.reset(fd);
    m_length = regularLength(fd);
    const int openFlags = ::fcntl(fd, F_GETFL);
    if (openFlags < 0 || ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0)
        throwSystemError("fcntl");
}

InPlaceFile::InPlaceFile(const FileDescriptor &opened)
{
    const int fd = ::fcntl(opened.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwSystemError("fcntl");
    m_fd.reset(fd);
    m_length = regularLength(fd);
}

QByteArray InPlaceFile::read(qint64 offset, qint64 length) const
{
    if (offset < 0 || length < 0)
        throw std::invalid_argument("InPlaceFile::read: negative offset or length");
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t count = ::pread(m_fd.get(), bytes.data() + done, size_t(length - done), offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwSystemError("pread");
        if (count == 0)
            break;
        done += count;
    }
    bytes.truncate(done);
    return bytes;
}

void InPlaceFile::writeAll(qint64 offset, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pwrite(m_fd.get(), bytes.constData() + done, size_t(bytes.size() - done),
                                       offset + done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwSystemError("pwrite");
        if (count == 0)
            throwSystemError("pwrite", EIO);
        done += count;
    }
}

void InPlaceFile::truncate(qint64 length)
{
    int result;
    do
        result = ::ftruncate(m_fd.get(), length);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        throwSystemError("ftruncate");
}

void InPlaceFile::replace(qint64 offset, const QByteArray &original, const QByteArray &replacement)
{
    if (offset < 0 || offset + original.size() > m_length
        || (original.size() != replacement.size() && offset + original.size() != m_length))
        throw std::invalid_argument("InPlaceFile::replace: range is not in the file or not at its end");
    const qint64 newLength = m_length - original.size() + replacement.size();
    try {
        writeAll(offset, replacement);
        if (newLength < m_length)
            truncate(newLength);
    } catch (const std::system_error &) {
        // A partial write would leave a broken file: put the old bytes and length back, as far as the
        // system lets us, and report the write's own error.
        try {
            writeAll(offset, original);
            truncate(m_length);
        } catch (const std::system_error &) {
        }
        throw;
    }
    m_length = newLength;
}

void InPlaceFile::commit()
{
    if (::fsync(m_fd.get()) != 0)
        throwSystemError("fsync");
    // Linux releases the descriptor even when close() fails, so it is never closed twice.
    if (::close(m_fd.release()) != 0)
        throwSystemError("close");
}

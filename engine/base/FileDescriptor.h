#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <utility>

// Owns one open file descriptor and closes it exactly once. Close errors are ignored here: where the
// writes to a file must be confirmed, its owner syncs it and closes what release() hands back.
class FileDescriptor
{
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }
    int release() noexcept { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) noexcept;
    // Writes all of `bytes`, retrying short and interrupted writes; gives 0 or the errno of the failure.
    int writeAll(QByteArrayView bytes) const noexcept;
    // Reads what is left here in pieces of up to `bufferSize` bytes and hands each to `onChunk`,
    // until the end or until `onChunk` gives false. Gives the bytes read; throws std::system_error
    // ("read") on a failure.
    qint64 readRest(size_t bufferSize, const std::function<bool(QByteArrayView)> &onChunk) const;
    // Copies all that is left to read here into `to` through a user-memory buffer of `bufferSize`
    // bytes, for descriptors the kernel cannot copy between or bytes that must be looked at on the
    // way: `onChunk` sees each piece before it is written. Gives the bytes copied; throws
    // std::system_error ("read" or "write") on a failure.
    qint64 copyRest(const FileDescriptor &to, size_t bufferSize,
                    const std::function<void(QByteArrayView)> &onChunk = {}) const;

private:
    int m_fd = -1;
};

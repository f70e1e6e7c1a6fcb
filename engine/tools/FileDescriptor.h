#pragma once

#include <QByteArrayView>
#include <utility>

// Owns one open file descriptor and closes it exactly once. Close errors are ignored: a descriptor
// held here is a pipe end or a device, never a file whose writes must be confirmed.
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

private:
    int m_fd = -1;
};

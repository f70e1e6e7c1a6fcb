#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QUrl>

// An existing regular file opened unbuffered, for reading or for patching in place; it is never
// created, and its open never waits on a FIFO or a device, which are refused.
// Reads and writes are positioned (pread/pwrite) and checked. A write that fails puts the replaced
// bytes and the old length back before the error is thrown, so the file is left as it was, and
// commit() makes the change durable and reports a failed sync or close. Errors of the system are
// thrown as std::system_error.
class InPlaceFile
{
public:
    enum class Mode { read, update };

    InPlaceFile(const QUrl &file, Mode mode);
    // Reads the regular file that `opened` is open on, through a descriptor of its own.
    explicit InPlaceFile(const FileDescriptor &opened);

    // The file's length, as opened and after each successful replace().
    qint64 length() const noexcept { return m_length; }

    // Up to `length` bytes from `offset`; fewer only where the file ends.
    QByteArray read(qint64 offset, qint64 length) const;

    // Writes `replacement` at `offset` in place of `original`, the bytes that lie there now. When the
    // two differ in length, `original` must run to the end of the file, which then grows or shrinks.
    void replace(qint64 offset, const QByteArray &original, const QByteArray &replacement);

    // Flushes the file to storage and closes it; either failing is an error.
    void commit();

private:
    void writeAll(qint64 offset, const QByteArray &bytes);
    void truncate(qint64 length);

    FileDescriptor m_fd;
    qint64 m_length = 0;
};

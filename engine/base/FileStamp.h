#pragma once

#include <QUrl>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

// What tells a file that changed apart from the one that was there before: which file it is (its
// device and inode), its size and the time it was last modified, to the nanosecond.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    // The stamp of the file as it is now; nothing when it cannot be looked at.
    static std::optional<FileStamp> of(const QUrl &file);
    // The stamp of the open file `fd`, whatever its name now is; nothing when it cannot be looked at.
    static std::optional<FileStamp> ofDescriptor(int fd);

    bool operator==(const FileStamp &) const = default;
};

#pragma once

#include <QUrl>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

// What tells a file that changed apart from the one that was there before: its size and the time it
// was last modified, to the nanosecond.
struct FileStamp
{
    off_t size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    // The stamp of the file as it is now; nothing when it cannot be looked at.
    static std::optional<FileStamp> of(const QUrl &file);

    bool operator==(const FileStamp &) const = default;
};

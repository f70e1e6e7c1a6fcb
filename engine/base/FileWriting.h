#pragma once

#include <QByteArray>
#include <QUrl>

// Writing a whole file in one call. Errors of the system are thrown as std::system_error naming the
// file.
namespace FileWriting {

// Writes `bytes` to the file at `path` (in the file system's encoding), created with mode 0644 when
// missing; `flags` adds to the open flags (O_EXCL, O_TRUNC). A failed close is an error.
void writeAll(const QByteArray &path, const QByteArray &bytes, int flags);

// Written under a temporary name beside `file` and renamed, so the file is whole or absent.
void writeAtomically(const QUrl &file, const QByteArray &bytes);

} // namespace FileWriting

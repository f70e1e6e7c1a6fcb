/*
 * Fills a FileStamp from stat() by name or fstat() by descriptor, both through stampOf(), so
 * stamps taken either way can be compared.
 */
#include "FileStamp.h"

#include <QFile>
#include <sys/stat.h>

namespace {

FileStamp stampOf(const struct stat &status)
{
    return FileStamp{status.st_dev, status.st_ino, status.st_size, qint64(status.st_mtim.tv_sec),
                     qint64(status.st_mtim.tv_nsec)};
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QUrl &file)
{
    struct stat status;
    // stat() follows symbolic links, so the stamp is the target's.
    if (::stat(QFile::encodeName(file.toLocalFile()).constData(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::optional<FileStamp> FileStamp::ofDescriptor(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

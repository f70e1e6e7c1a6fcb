#include "FileStamp.h"

#include <QFile>
#include <sys/stat.h>

std::optional<FileStamp> FileStamp::of(const QUrl &file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file.toLocalFile()).constData(), &status) != 0)
        return std::nullopt;
    return FileStamp{status.st_size, qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
}

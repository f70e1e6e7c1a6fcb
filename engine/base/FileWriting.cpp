#include "FileWriting.h"

#include "base/FileDescriptor.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace FileWriting {

void writeAll(const QByteArray &path, const QByteArray &bytes, int flags)
{
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644));
    if (!fd.isValid())
        throw std::system_error(errno, std::system_category(), path.toStdString());
    if (const int error = fd.writeAll(bytes))
        throw std::system_error(error, std::system_category(), path.toStdString());
    if (::close(fd.release()) != 0)
        throw std::system_error(errno, std::system_category(), path.toStdString());
}

void writeAtomically(const QUrl &file, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(file.toLocalFile());
    const QByteArray temporary = path + ".tmp-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    try {
        writeAll(temporary, bytes, O_EXCL);
    } catch (const std::system_error &) {
        ::unlink(temporary.constData());
        throw;
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw std::system_error(error, std::system_category(), file.toLocalFile().toStdString());
    }
}

} // namespace FileWriting

/*
 * Writes whole files and turns failed system calls into exceptions through fail().
 * writeAtomically() has writeAll() fill a uniquely named sibling, then renames it over the target;
 * if either step fails it unlinks the sibling before throwing.
 */
#include "FileWriting.h"

#include "base/FileDescriptor.h"
#include "base/HeldFolder.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace FileWriting {

namespace {

[[noreturn]] void fail(int error, const QByteArray &path)
{
    throw std::system_error(error, std::system_category(), HeldFolder::shown(QFile::decodeName(path)).toStdString());
}

} // namespace

void writeAll(const QByteArray &path, const QByteArray &bytes, int flags)
{
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644));
    if (!fd.isValid())
        fail(errno, path);
    if (const int error = fd.writeAll(bytes))
        fail(error, path);
    // release() comes first so the destructor does not close the same number again, which another
    // thread may have been given by then.
    if (::close(fd.release()) != 0)
        fail(errno, path);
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
        // Saved first because unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temporary.constData());
        fail(error, path);
    }
}

} // namespace FileWriting

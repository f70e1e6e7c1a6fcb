#include "BookSaver.h"

#include "model/BuildError.h"
#include "build/PartialFiles.h"
#include "model/CancellationError.h"
#include "model/OutputNamer.h"
#include "base/FileDescriptor.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int mostNamesTried = 100;

[[noreturn]] void fail(int error)
{
    throw std::system_error(error, std::system_category());
}

QByteArray nativePath(const QUrl &url)
{
    return QFile::encodeName(url.toLocalFile());
}

// Renames without ever replacing what is at `to`. File systems that refuse the flag get a hard link
// and an unlink, which refuse an existing name just the same; those without hard links (FAT) get
// the name reserved with an exclusive create and then renamed over that empty reservation. Gives 0
// or the errno.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    const int reservation = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (reservation < 0)
        return errno;
    ::close(reservation);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

void stopIfAsked(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

void copyContents(const FileDescriptor &from, const FileDescriptor &to, const std::stop_token &stop)
{
    // copy_file_range may refuse descriptors on different file systems; plain reads take over then.
    // The pieces are small enough for a stop to be heard within a moment.
    for (;;) {
        stopIfAsked(stop);
        const ssize_t n = ::copy_file_range(from.get(), nullptr, to.get(), nullptr, 1 << 26, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        fail(errno);
    }
    from.copyRest(to, 1 << 20, [&stop](QByteArrayView) { stopIfAsked(stop); });
}

// Copies `book` to the new file `partial` and makes the copy durable. The partial file is created
// here, never opened when it already exists, so a failure may remove it; it is recorded in
// PartialFiles until copyThenMove is done with it.
void copyToPartial(const QByteArray &book, const QByteArray &partial, const std::stop_token &stop)
{
    const FileDescriptor from(::open(book.constData(), O_RDONLY | O_CLOEXEC));
    if (!from.isValid())
        fail(errno);
    FileDescriptor to(PartialFiles::shared().create(partial));
    if (!to.isValid())
        fail(errno);
    try {
        copyContents(from, to, stop);
        if (::fsync(to.get()) != 0)
            fail(errno);
        if (::close(to.release()) != 0)
            fail(errno);
    } catch (...) {
        to.reset();
        ::unlink(partial.constData());
        throw;
    }
}

void copyThenMove(const QUrl &book, const QUrl &candidate, const std::stop_token &stop = {})
{
    // Named for this copy alone: another build saving the same title, or one killed while copying,
    // never holds this name.
    const QByteArray partial = QFile::encodeName(PartialFiles::pathFor(candidate.toLocalFile()));
    struct Forget
    {
        const QByteArray &path;
        ~Forget() { PartialFiles::shared().forget(path); }
    } forget{partial};
    copyToPartial(nativePath(book), partial, stop);
    if (const int error = renameNoReplace(partial, nativePath(candidate))) {
        ::unlink(partial.constData());
        fail(error);
    }
}

} // namespace

QUrl BookSaver::save(const QUrl &book, const QUrl &folder, const QString &baseName,
                      const std::function<void(const QUrl &)> &beforePlacing)
{
    const QString folderPath = folder.toLocalFile();
    if (!QFileInfo(folderPath).isDir())
        throw BuildError::destinationNotWritable(folderPath, QStringLiteral("The folder does not exist."));
    PartialFiles::removeAbandoned(folderPath);
    // Another build may take the free name between the choice and the move; the next free one is
    // tried then. The bound only keeps a folder whose names keep coming and going from holding the
    // build forever.
    for (int attempt = 1;; ++attempt) {
        const QUrl candidate = OutputNamer::uniqueURL(folder, baseName, QStringLiteral("m4b"));
        if (beforePlacing)
            beforePlacing(candidate);
        try {
            place(book, candidate);
            return candidate;
        } catch (const std::system_error &failure) {
            if (failure.code().value() == EEXIST && attempt < mostNamesTried)
                continue;
            throw BuildError::destinationNotWritable(folderPath, QString::fromStdString(failure.code().message()));
        }
    }
}

void BookSaver::place(const QUrl &book, const QUrl &candidate)
{
    if (sameVolume(book, candidate.adjusted(QUrl::RemoveFilename))) {
        const int error = renameNoReplace(nativePath(book), nativePath(candidate));
        if (error == 0)
            return;
        // Two mounts of one file system share a device number, yet rename refuses to cross them.
        if (error != EXDEV)
            fail(error);
    }
    copyThenMove(book, candidate);
}

bool BookSaver::sameVolume(const QUrl &first, const QUrl &second)
{
    struct stat a;
    struct stat b;
    return ::stat(nativePath(first).constData(), &a) == 0 && ::stat(nativePath(second).constData(), &b) == 0
        && a.st_dev == b.st_dev;
}

void BookSaver::copyNoReplace(const QUrl &file, const QUrl &target, std::stop_token stop)
{
    PartialFiles::removeAbandoned(QFileInfo(target.toLocalFile()).path());
    copyThenMove(file, target, stop);
}

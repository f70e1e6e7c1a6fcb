#include "PartialFiles.h"

#include "base/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int mostCreations = 8;

bool sameFile(const struct stat &first, const struct stat &second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool stillNamed(int directory, const char *name, int descriptor)
{
    struct stat opened;
    struct stat named;
    return ::fstat(descriptor, &opened) == 0 && ::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(opened, named);
}

int lockWaiting(int descriptor)
{
    int result;
    do
        result = ::flock(descriptor, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result;
}

// Makes the new file `path` and takes its lock. Between the two a sweep may find the file unheld
// and remove it; the lock is taken on a file that still has the name, so the name is made again
// then. A file system without locks gets the file unlocked: no sweep can lock it there either.
int createLocked(const QByteArray &path)
{
    for (int attempt = 0; attempt < mostCreations; ++attempt) {
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
            return -1;
        if (lockWaiting(descriptor) != 0 || stillNamed(AT_FDCWD, path.constData(), descriptor))
            return descriptor;
        ::close(descriptor);
    }
    errno = EAGAIN;
    return -1;
}

bool isOwnRegularFile(const struct stat &status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// The file is examined before it is opened, so that no device or pipe of that name is ever opened.
bool removeIfAbandoned(int directory, const QByteArray &name)
{
    struct stat named;
    if (::fstatat(directory, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !isOwnRegularFile(named))
        return false;
    const FileDescriptor file(::openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // While the lock is ours no writer moves the file, so the name still being it means it is safe
    // to remove.
    return stillNamed(directory, name.constData(), file.get()) && ::unlinkat(directory, name.constData(), 0) == 0;
}

} // namespace

PartialFiles &PartialFiles::shared()
{
    static PartialFiles files;
    return files;
}

QString PartialFiles::pathFor(const QString &finalPath)
{
    const QFileInfo final(finalPath);
    const QString unique = QUuid::createUuid().toString(QUuid::Id128).right(16);
    return final.dir().filePath(QStringLiteral(".") + final.fileName() + QStringLiteral(".marlowen-") + unique
                                + QStringLiteral(".partial"));
}

int PartialFiles::removeAbandoned(const QString &folder)
{
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.marlowen-[0-9a-f]{16}\\.partial$"));
    const FileDescriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isValid())
        return 0;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        if (ours.match(name).hasMatch() && removeIfAbandoned(directory.get(), QFile::encodeName(name)))
            ++removed;
    }
    return removed;
}

PartialFiles::~PartialFiles()
{
    for (const auto &[path, lock] : m_paths)
        ::close(lock);
}

int PartialFiles::create(const QByteArray &path)
{
    // Creating under the mutex means a removal never runs between the file's birth and its record.
    const std::lock_guard lock(m_mutex);
    if (m_closed) {
        errno = ECANCELED;
        return -1;
    }
    const int descriptor = createLocked(path);
    if (descriptor < 0)
        return -1;
    // A descriptor of its own keeps the lock when the writer closes its one to confirm the writes.
    const int holder = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (holder < 0) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(descriptor);
        errno = error;
        return -1;
    }
    m_paths.emplace(path, holder);
    return descriptor;
}

void PartialFiles::forget(const QByteArray &path)
{
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_paths.find(path); found != m_paths.end()) {
        ::close(found->second);
        m_paths.erase(found);
    }
}

void PartialFiles::removeAllForGood()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const auto &[path, holder] : m_paths) {
        ::unlink(path.constData());
        ::close(holder);
    }
    m_paths.clear();
}

#include "PartialFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

PartialFiles &PartialFiles::shared()
{
    static PartialFiles files;
    return files;
}

int PartialFiles::create(const QByteArray &path)
{
    // Creating under the lock means a removal never runs between the file's birth and its record.
    const std::lock_guard lock(m_mutex);
    if (m_closed) {
        errno = ECANCELED;
        return -1;
    }
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        m_paths.insert(path);
    return descriptor;
}

void PartialFiles::forget(const QByteArray &path)
{
    const std::lock_guard lock(m_mutex);
    m_paths.erase(path);
}

void PartialFiles::removeAllForGood()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const QByteArray &path : m_paths)
        ::unlink(path.constData());
    m_paths.clear();
}

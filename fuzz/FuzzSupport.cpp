/*
 * Stops the process on a broken property and keeps fuzz inputs in anonymous memory files. A
 * MemoryFile is filled once when made, then hands out a path and reads its current bytes back, so
 * a target can compare them before and after a patch. A failed create, write, measure or read ends
 * in violated().
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FuzzSupport {

void violated(const char *property)
{
    std::fprintf(stderr, "fuzz property violated: %s\n", property);
    std::abort();
}

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed: the run ends with the process, and Qt's own globals may be gone by then.
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

namespace {

void writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may be short: the loop goes on from `done` until every byte is in.
        const ssize_t count = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (count < 0 && errno == EINTR)
            continue;
        check(count > 0, "the memory file takes the input");
        done += count;
    }
}

} // namespace

MemoryFile::MemoryFile(QByteArrayView contents)
    : m_fd(::memfd_create("fuzz-input", MFD_CLOEXEC))
{
    check(m_fd >= 0, "a memory file can be made");
    writeAll(m_fd, contents);
}

MemoryFile::~MemoryFile()
{
    ::close(m_fd);
}

QUrl MemoryFile::url() const
{
    // The path works only in this process and while m_fd is open, so the MemoryFile must outlive
    // its users.
    return QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(m_fd));
}

QByteArray MemoryFile::contents() const
{
    struct stat status;
    check(::fstat(m_fd, &status) == 0, "the memory file can be measured");
    // The size is measured on each call, since a patch may have changed the length.
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (count < 0 && errno == EINTR)
            continue;
        check(count > 0, "the memory file can be read back");
        done += count;
    }
    return bytes;
}

} // namespace FuzzSupport

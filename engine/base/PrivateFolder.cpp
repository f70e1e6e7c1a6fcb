/*
 * Creates a folder with its missing parents, then takes the access of others away from the folder
 * itself through an open descriptor, giving 0 or an errno.
 */
#include "PrivateFolder.h"

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {

namespace {

int makeWithParents(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    // No slash, or just the leading one, leaves no parent to make, which ends the recursion.
    if (slash <= 0)
        return ENOENT;
    if (const int error = makeWithParents(path.first(slash)))
        return error;
    // EEXIST is success here too, as another process may make the folder between the two calls.
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

} // namespace

int make(const QString &path)
{
    QByteArray native = QFile::encodeName(path);
    // A trailing slash would make the open below follow a link despite O_NOFOLLOW.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    if (const int error = makeWithParents(native))
        return error;
    // Changed through a descriptor of the folder itself, so that nothing put in its place meanwhile
    // is changed instead.
    const FileDescriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isValid()) {
        if (errno != ELOOP && errno != ENOTDIR)
            return errno;
        const FileDescriptor linked(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return linked.isValid() ? 0 : errno;
    }
    struct stat status{};
    // The mask drops group and other bits: 0755 becomes 0700.
    if (::fstat(folder.get(), &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) != 0)
        ::fchmod(folder.get(), status.st_mode & 07700);
    return 0;
}

} // namespace PrivateFolder

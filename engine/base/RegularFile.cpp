/*
 * Opens a path without waiting, checks the type on the descriptor obtained, then makes its reads
 * blocking, and throws OpenError on failure.
 */
#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace RegularFile {

OpenError::OpenError(Kind kind, int errorCode, const QString &description)
    : m_kind(kind)
    , m_errorCode(errorCode)
    , m_description(description)
    , m_what(description.toStdString())
{
}

OpenError OpenError::system(int errorCode)
{
    return OpenError(Kind::system, errorCode,
                     QString::fromStdString(std::system_category().message(errorCode)));
}

OpenError OpenError::notRegular()
{
    return OpenError(Kind::notRegular, 0, QStringLiteral("Not a regular file"));
}

FileDescriptor open(const QByteArray &path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid())
        throw OpenError::system(errno);
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        throw OpenError::system(errno);
    if (!S_ISREG(status.st_mode))
        throw OpenError::notRegular();
    // The current flags are read first, so that clearing O_NONBLOCK leaves the others as they
    // were.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw OpenError::system(errno);
    return file;
}

} // namespace RegularFile

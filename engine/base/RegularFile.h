#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <string>

// Opening a file that the user named as a source or a cover. Links are followed, but only a regular
// file is opened for real: a FIFO, a device or a socket could block the open or every read forever.
namespace RegularFile {

// Why a file was not opened.
class OpenError : public std::exception
{
public:
    enum class Kind {
        // The system refused the open or the status query; errorCode() holds its errno.
        system,
        // What the path names, once links are resolved, is not a regular file.
        notRegular,
    };

    static OpenError system(int errorCode);
    static OpenError notRegular();

    Kind kind() const noexcept { return m_kind; }
    int errorCode() const noexcept { return m_errorCode; }
    // The system's message, or "Not a regular file".
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    OpenError(Kind kind, int errorCode, const QString &description);

    Kind m_kind;
    int m_errorCode;
    QString m_description;
    std::string m_what;
};

// `path` opened read-only and blocking, once it is known to be a regular file. The open itself never
// waits: it is made without blocking and checked before the descriptor is handed out. Throws OpenError.
FileDescriptor open(const QByteArray &path);

} // namespace RegularFile

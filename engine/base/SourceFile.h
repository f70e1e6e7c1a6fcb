#pragma once

#include "base/FileDescriptor.h"
#include "base/FileStamp.h"

#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <string>

// A source file the user chose, opened once for one reading. The open never waits and is checked
// on the descriptor it gives: only a regular file is read (a FIFO, a device or a socket could block
// a read forever, or never end), and, when the stamp the file had when it was analysed is known,
// only that file as it was then. Whatever reads through the descriptor reads the file that was
// checked, whatever its name comes to name meanwhile.
class SourceFile
{
public:
    // Why a source is not read, or what it read is not to be trusted.
    class Refused : public std::exception
    {
    public:
        enum class Kind {
            // The system refused the open or the status query; errorCode() holds its errno.
            system,
            // What the path names, once links are resolved, is not a regular file.
            notRegular,
            // The file is not the one that was analysed, or it was written to while it was read.
            changed,
            // Nothing is at the path of the file that was analysed any more.
            gone,
        };

        static Refused system(int errorCode);
        // The same with a description of what could not be done.
        static Refused system(int errorCode, const QString &description);
        static Refused notRegular();
        static Refused changed();
        static Refused gone();

        Kind kind() const noexcept { return m_kind; }
        int errorCode() const noexcept { return m_errorCode; }
        // The system's message, "Not a regular file", "The file changed after it was added." or
        // "The file is no longer there."
        const QString &description() const noexcept { return m_description; }
        const char *what() const noexcept override { return m_what.c_str(); }

        bool operator==(const Refused &other) const
        {
            return m_kind == other.m_kind && m_errorCode == other.m_errorCode;
        }

    private:
        Refused(Kind kind, int errorCode, const QString &description);

        Kind m_kind;
        int m_errorCode;
        QString m_description;
        std::string m_what;
    };

    // Opens `file` read-only. With `expected`, the file must have that stamp, and a file no longer
    // at its path is gone rather than a system error. Throws Refused.
    static SourceFile open(const QUrl &file, const std::optional<FileStamp> &expected = std::nullopt);

    const QUrl &url() const noexcept { return m_url; }
    const FileDescriptor &descriptor() const noexcept { return m_descriptor; }
    // The stamp the file had when it was opened.
    const FileStamp &stamp() const noexcept { return m_stamp; }

    // Whether the open file was written to, cut or grown since it was opened.
    bool changed() const;
    // Throws Refused::changed() when changed().
    void requireUnchanged() const;

private:
    SourceFile(const QUrl &url, FileDescriptor descriptor, const FileStamp &stamp);

    QUrl m_url;
    FileDescriptor m_descriptor;
    FileStamp m_stamp;
};

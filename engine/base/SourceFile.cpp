/*
 * Binds a source's URL to one open descriptor and the stamp read from it. The open goes through
 * RegularFile, whose errors are translated into Refused, and a given stamp is then compared with
 * the one just read. Later checks query the same descriptor and compare with the stored stamp.
 */
#include "SourceFile.h"

#include "base/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <system_error>

SourceFile::Refused::Refused(Kind kind, int errorCode, const QString &description)
    : m_kind(kind)
    , m_errorCode(errorCode)
    , m_description(description)
    , m_what(description.toStdString())
{
}

SourceFile::Refused SourceFile::Refused::system(int errorCode)
{
    return Refused(Kind::system, errorCode, QString::fromStdString(std::system_category().message(errorCode)));
}

SourceFile::Refused SourceFile::Refused::system(int errorCode, const QString &description)
{
    return Refused(Kind::system, errorCode, description);
}

// The text is taken from OpenError, so both errors read the same.
SourceFile::Refused SourceFile::Refused::notRegular()
{
    return Refused(Kind::notRegular, 0, RegularFile::OpenError::notRegular().description());
}

SourceFile::Refused SourceFile::Refused::changed()
{
    return Refused(Kind::changed, 0, QStringLiteral("The file changed after it was added."));
}

SourceFile::Refused SourceFile::Refused::gone()
{
    return Refused(Kind::gone, ENOENT, QStringLiteral("The file is no longer there."));
}

SourceFile::SourceFile(const QUrl &url, FileDescriptor descriptor, const FileStamp &stamp)
    : m_url(url)
    , m_descriptor(std::move(descriptor))
    , m_stamp(stamp)
{
}

SourceFile SourceFile::open(const QUrl &file, const std::optional<FileStamp> &expected)
{
    FileDescriptor descriptor;
    try {
        descriptor = RegularFile::open(QFile::encodeName(file.toLocalFile()));
    } catch (const RegularFile::OpenError &error) {
        if (error.kind() == RegularFile::OpenError::Kind::notRegular)
            throw Refused::notRegular();
        // Without an expected stamp, a missing file stays a system error with ENOENT.
        if (expected && error.errorCode() == ENOENT)
            throw Refused::gone();
        throw Refused::system(error.errorCode());
    }
    // Taken from the descriptor and not the path, so the stamp belongs to the very file that will
    // be read.
    const std::optional<FileStamp> stamp = FileStamp::ofDescriptor(descriptor.get());
    if (!stamp)
        throw Refused::system(errno);
    if (expected && *stamp != *expected)
        throw Refused::changed();
    return SourceFile(file, std::move(descriptor), *stamp);
}

bool SourceFile::changed() const
{
    // A failed query gives no stamp, which compares unequal, so it counts as a change.
    return FileStamp::ofDescriptor(m_descriptor.get()) != m_stamp;
}

void SourceFile::requireUnchanged() const
{
    if (changed())
        throw Refused::changed();
}

#include "SettingsFile.h"

#include "base/FileDescriptor.h"
#include "base/PrivateFolder.h"
#include "base/RegularFile.h"
#include "desktop/IniText.h"
#include "model/AppLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <system_error>

namespace {

// As long as a start waits for another writer of the same file.
constexpr int lockWaitMilliseconds = 5000;

} // namespace

SettingsFile::SettingsFile(const QString &path) : m_path(path) {}

QString SettingsFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Marlowen/Marlowen.conf");
}

QVariantMap SettingsFile::values() const
{
    m_snapshot = read().value_or(Snapshot());
    return m_snapshot.values;
}

std::optional<SettingsFile::Snapshot> SettingsFile::read() const
{
    FileDescriptor file;
    try {
        file = RegularFile::open(QFile::encodeName(m_path));
    } catch (const RegularFile::OpenError &error) {
        if (error.kind() == RegularFile::OpenError::Kind::notRegular) {
            if (!std::exchange(m_reportedIrregular, true))
                AppLogger::shared().warning(QStringLiteral("Using the default settings, as the settings file is not a regular file: ")
                                            + m_path);
            return Snapshot();
        }
        if (error.errorCode() == ENOENT || error.errorCode() == ENOTDIR)
            return Snapshot();
        return std::nullopt;
    }
    const std::optional<FileStamp> identity = FileStamp::ofDescriptor(file.get());
    if (!identity || identity->size > maxFileSize)
        return std::nullopt;
    if (m_snapshot.identity == identity)
        return m_snapshot;
    QByteArray text;
    try {
        file.readRest(64 * 1024, [&text](QByteArrayView chunk) {
            text.append(chunk);
            return text.size() <= maxFileSize;
        });
    } catch (const std::system_error &) {
        return std::nullopt;
    }
    if (text.size() > maxFileSize)
        return std::nullopt;
    return Snapshot{identity, IniText::read(text)};
}

bool SettingsFile::write(const QString &key, const std::optional<QVariant> &value)
{
    if (PrivateFolder::make(QFileInfo(m_path).absolutePath()) != 0)
        return false;
    // Other processes writing the same file wait for each other here, as QSettings' writers do.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMilliseconds))
        return false;
    // A file that is there but cannot be read must not be replaced by one holding only this key.
    std::optional<Snapshot> current = read();
    if (!current)
        return false;
    QVariantMap values = std::move(current->values);
    if (value)
        values.insert(key, *value);
    else
        values.remove(key);
    const QByteArray text = IniText::written(values);
    // Written beside the file under a name of its own and renamed over it.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size())
        return false;
    return file.commit();
}

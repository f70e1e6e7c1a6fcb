#include "SettingsFile.h"

#include "base/FileDescriptor.h"
#include "base/PrivateFolder.h"
#include "base/RegularFile.h"
#include "model/AppLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <system_error>

namespace {

// As long as a start waits for another writer of the same file.
constexpr int lockWaitMilliseconds = 5000;

// QSettings reads and writes its INI text only through a file: a private temporary one here, never
// the user's path, which may hold anything.
QVariantMap parsed(const QByteArray &text)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush())
        return {};
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

std::optional<QByteArray> serialised(const QVariantMap &values)
{
    QTemporaryFile copy;
    if (!copy.open())
        return std::nullopt;
    {
        QSettings settings(copy.fileName(), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), value.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile written(copy.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return std::nullopt;
    return written.readAll();
}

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
    return Snapshot{identity, parsed(text)};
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
    const std::optional<QByteArray> text = serialised(values);
    if (!text)
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(*text) != text->size())
        return false;
    return file.commit();
}

#pragma once

#include "state/SettingsStore.h"
#include "base/FileStamp.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The INI file under the preferences, in the form QSettings reads and writes. Only a regular file
// is read, and opening it never waits: a FIFO or a device at its path reads as no file (logged)
// instead of holding the application. A write replaces the file whole, 0600 in a 0700 folder.
class SettingsFile : public SettingsStore
{
public:
    explicit SettingsFile(const QString &path);

    // ~/.config/Marlowen/Marlowen.conf, following XDG_CONFIG_HOME.
    static QString defaultPath();

    QString path() const override { return m_path; }

    // Every key the file holds with its value as QSettings reads it back; none when there is no
    // regular file to read. Read again only when the file has changed.
    QVariantMap values() const override;

    // Sets `key` to `value`, or removes it for no value, keeping every other key. Gives whether
    // the file was written; it is left as it was when not.
    bool write(const QString &key, const std::optional<QVariant> &value) override;

    // Files larger than this are not settings of ours, and are not read.
    static constexpr qint64 maxFileSize = 1024 * 1024;

private:
    struct Snapshot
    {
        std::optional<FileStamp> identity;
        QVariantMap values;
    };

    // No value when the file exists but could not be read.
    std::optional<Snapshot> read() const;

    QString m_path;
    mutable Snapshot m_snapshot;
    mutable bool m_reportedIrregular = false;
};

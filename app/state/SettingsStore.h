#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// Where the preferences keep their values: in the application the user's INI file, in the tests
// a file of their own. Main thread only.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    // The file's path: the user is told it, and two stores of one path hold the same values.
    virtual QString path() const = 0;
    // Every key held with its value as read back; none when nothing could be read.
    virtual QVariantMap values() const = 0;
    // Sets `key` to `value`, or removes it for no value, keeping every other key. Gives whether
    // the store was written; it is left as it was when not.
    virtual bool write(const QString &key, const std::optional<QVariant> &value) = 0;
};

#pragma once

#include <QQmlPropertyMap>
#include <QStringList>
#include <functional>

// A keyed object's values as properties a view binds to by their keys ("values.sampleRate"): each
// key reads as the object's value, and a write from a view goes to the object, after which the key
// reads as whatever the object then holds. The owner calls refresh when the object announces a
// change of a key.
class KeyedValues : public QQmlPropertyMap
{
    Q_OBJECT
public:
    using Read = std::function<QVariant(const QString &key)>;
    using Write = std::function<void(const QString &key, const QVariant &value)>;

    KeyedValues(QStringList keys, Read read, Write write, QObject *parent = nullptr);

    void refresh(const QString &key);
    void refreshAll();

protected:
    QVariant updateValue(const QString &key, const QVariant &input) override;

private:
    QStringList m_keys;
    Read m_read;
    Write m_write;
    QString m_writing;
};

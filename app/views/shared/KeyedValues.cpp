/*
 * Backs a QML property map with two callbacks: the entries are copies fetched through the reader,
 * and a write from a view goes through the writer.
 */
#include "KeyedValues.h"

KeyedValues::KeyedValues(QStringList keys, Read read, Write write, QObject *parent)
    : QQmlPropertyMap(this, parent)
    , m_keys(std::move(keys))
    , m_read(std::move(read))
    , m_write(std::move(write))
{
    refreshAll();
}

void KeyedValues::refresh(const QString &key)
{
    // A key being written from a view takes what updateValue gives, and notifies once.
    if (m_keys.contains(key) && key != m_writing)
        insert(key, m_read(key));
}

void KeyedValues::refreshAll()
{
    for (const QString &key : std::as_const(m_keys))
        insert(key, m_read(key));
}

QVariant KeyedValues::updateValue(const QString &key, const QVariant &input)
{
    // A key outside the list never reaches the writer: the input is dropped and the map's present
    // value returned.
    if (!m_keys.contains(key))
        return value(key);
    m_writing = key;
    m_write(key, input);
    m_writing.clear();
    return m_read(key);
}

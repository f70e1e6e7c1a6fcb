#pragma once

#include <QMetaEnum>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>

// What the keyed objects share: a key's name is the name of its enumerator (declared with Q_ENUM),
// and each has one table of rows, one per key in the enum's order.
namespace KeyedTable {

template <typename Row, std::size_t size>
constexpr bool inKeyOrder(const Row (&rows)[size])
{
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<std::size_t>(rows[i].key) != i)
            return false;
    }
    return true;
}

template <typename Key>
QString keyName(Key key)
{
    return QString::fromLatin1(QMetaEnum::fromType<Key>().valueToKey(int(key)));
}

// Every key's name, in the order of the enum.
template <typename Key>
QStringList keyNames()
{
    const QMetaEnum keys = QMetaEnum::fromType<Key>();
    QStringList names;
    for (int i = 0; i < keys.keyCount(); ++i)
        names.append(QString::fromLatin1(keys.key(i)));
    return names;
}

template <typename Key>
std::optional<Key> keyNamed(const QString &name)
{
    bool found = false;
    const int key = QMetaEnum::fromType<Key>().keyToValue(name.toLatin1().constData(), &found);
    return found ? std::optional(Key(key)) : std::nullopt;
}

} // namespace KeyedTable

#include "JsonObjectReader.h"

#include <QJsonValue>

namespace {

std::optional<qint64> integralValue(const QJsonValue &value, qint64 minimum, qint64 maximum)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() gives its default for a fraction or a value beyond 64 bits; two different
    // defaults tell that apart from a genuine value equal to one of them.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1) || first < minimum || first > maximum)
        return std::nullopt;
    return first;
}

} // namespace

bool JsonObjectReader::isAbsent(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it == m_object.constEnd() || it->isNull();
}

QString JsonObjectReader::requiredString(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) {
        fail();
        return {};
    }
    return value.toString();
}

bool JsonObjectReader::requiredBool(const QString &key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        fail();
        return false;
    }
    return value.toBool();
}

qint64 JsonObjectReader::requiredInteger(const QString &key, qint64 minimum, qint64 maximum)
{
    const std::optional<qint64> number = integralValue(m_object.value(key), minimum, maximum);
    if (!number) {
        fail();
        return 0;
    }
    return *number;
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString &key, qint64 minimum,
                                                        qint64 maximum)
{
    if (isAbsent(key))
        return std::nullopt;
    const std::optional<qint64> number = integralValue(m_object.value(key), minimum, maximum);
    if (!number)
        fail();
    return number;
}

/*
 * Turns the members of a JSON object into typed values, with one strict layer and one recording
 * layer above it. The strict reads look a key up through present() and throw TypeMismatch carrying
 * the path from pathOf(). The required and optional reads run those same strict reads inside
 * collect(), which turns a throw into a cleared m_ok and a default. A reader returned by object()
 * has its own m_ok, so failures recorded there do not reach the parent's ok().
 */
#include "JsonObjectReader.h"

#include <QJsonValue>

namespace {

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

} // namespace

// m_what is built from m_description, which works because the class declares m_description first;
// what() can then hand out a pointer that lives as long as the exception.
JsonObjectReader::TypeMismatch::TypeMismatch(const QString &path, const char *expected, const QJsonValue &found)
    : m_description(QStringLiteral("typeMismatch at %1: expected %2, found %3")
                        .arg(path, QLatin1String(expected), typeName(found)))
    , m_what(m_description.toStdString())
{
}

QJsonValue JsonObjectReader::present(const QString &key) const
{
    // Folding null into Undefined lets each strict read test for absence once, before its type
    // check.
    const QJsonValue value = m_object.value(key);
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

QString JsonObjectReader::pathOf(const QString &key) const
{
    // A reader for "streams[0]" reports its key "index" as "streams[0].index"; with an empty path
    // the key stands alone.
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

std::optional<QString> JsonObjectReader::text(const QString &key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        throw TypeMismatch(pathOf(key), "a string", value);
    return value.toString();
}

std::optional<bool> JsonObjectReader::boolean(const QString &key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isBool())
        throw TypeMismatch(pathOf(key), "a boolean", value);
    return value.toBool();
}

std::optional<qint64> JsonObjectReader::integer(const QString &key, qint64 minimum, qint64 maximum) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    // toInteger() gives its default for a fraction or a value beyond 64 bits; two different
    // defaults tell that apart from a genuine value equal to one of them.
    const qint64 number = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so it is refused; a genuine 0 gives 0 twice and passes.
    // A number outside the range throws the same mismatch.
    if (!value.isDouble() || number != value.toInteger(1) || number < minimum || number > maximum)
        throw TypeMismatch(pathOf(key), "an integer", value);
    return number;
}

std::optional<JsonObjectReader> JsonObjectReader::object(const QString &key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isObject())
        throw TypeMismatch(pathOf(key), "an object", value);
    return JsonObjectReader(value.toObject(), pathOf(key));
}

std::optional<QMap<QString, QString>> JsonObjectReader::textMap(const QString &key) const
{
    const std::optional<JsonObjectReader> dictionary = object(key);
    if (!dictionary)
        return std::nullopt;
    QMap<QString, QString> texts;
    // A null inside the map throws, unlike a null under the key itself, because entries are read
    // directly and not through present().
    for (auto it = dictionary->m_object.constBegin(); it != dictionary->m_object.constEnd(); ++it) {
        if (!it->isString())
            throw TypeMismatch(dictionary->pathOf(it.key()), "a string", *it);
        texts.insert(it.key(), it->toString());
    }
    return texts;
}

QString JsonObjectReader::requiredString(const QString &key)
{
    // An empty string may be real data or the default after a failure; only ok() tells them apart.
    return collect<QString>([&] { return text(key); }, true).value_or(QString());
}

bool JsonObjectReader::requiredBool(const QString &key)
{
    return collect<bool>([&] { return boolean(key); }, true).value_or(false);
}

qint64 JsonObjectReader::requiredInteger(const QString &key, qint64 minimum, qint64 maximum)
{
    // The fallback 0 is not checked against the range, so it can lie below `minimum`; check ok()
    // before using it.
    return collect<qint64>([&] { return integer(key, minimum, maximum); }, true).value_or(0);
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString &key, qint64 minimum, qint64 maximum)
{
    // Passing false keeps a missing key from clearing ok(); a wrong type or an out-of-range number
    // still clears it.
    return collect<qint64>([&] { return integer(key, minimum, maximum); }, false);
}

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <exception>
#include <limits>
#include <optional>
#include <string>

// Reads the fields of an untrusted JSON object strictly. Qt's own accessors return a default for a
// wrong type, which would let a malformed document pass unnoticed; here a value of another JSON type
// than the one asked for is an error, whichever of the two ways of reading is used.
class JsonObjectReader
{
public:
    // A value of another type than the reader asked for, and where it lies in the document.
    class TypeMismatch : public std::exception
    {
    public:
        TypeMismatch(const QString &path, const char *expected, const QJsonValue &found);

        // "typeMismatch at <path>: expected <a string>, found <a number>"
        const QString &description() const noexcept { return m_description; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_description;
        std::string m_what;
    };

    // `path` names the object in the descriptions of its mismatches ("streams[0].disposition").
    explicit JsonObjectReader(const QJsonObject &object, const QString &path = {})
        : m_object(object)
        , m_path(path)
    {
    }

    // Reads that stop at the first mismatch: a missing key or null gives no value, a value of another
    // type throws TypeMismatch. An integer is a JSON number with an integral value within
    // [minimum, maximum].
    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> integer(const QString &key, qint64 minimum = std::numeric_limits<qint64>::min(),
                                  qint64 maximum = std::numeric_limits<qint64>::max()) const;
    std::optional<JsonObjectReader> object(const QString &key) const;
    // An object whose values are all strings.
    std::optional<QMap<QString, QString>> textMap(const QString &key) const;
    // An array of objects, each read by `read`.
    template <typename Element>
    std::optional<QList<Element>> list(const QString &key, Element (*read)(const JsonObjectReader &)) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isArray())
            throw TypeMismatch(pathOf(key), "an array", value);
        const QJsonArray array = value.toArray();
        QList<Element> elements;
        elements.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString path = QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i);
            if (!array.at(i).isObject())
                throw TypeMismatch(path, "an object", array.at(i));
            elements.append(read(JsonObjectReader(array.at(i).toObject(), path)));
        }
        return elements;
    }

    // Reads that go on after a mismatch and remember it: ok() is false once any read failed, and
    // the values returned after a failure are defaults. A required key must be present and not null.
    bool ok() const { return m_ok; }

    QString requiredString(const QString &key);
    bool requiredBool(const QString &key);
    qint64 requiredInteger(const QString &key, qint64 minimum = std::numeric_limits<qint64>::min(),
                           qint64 maximum = std::numeric_limits<qint64>::max());
    // A missing key or null gives no value.
    std::optional<qint64> optionalInteger(const QString &key,
                                          qint64 minimum = std::numeric_limits<qint64>::min(),
                                          qint64 maximum = std::numeric_limits<qint64>::max());

private:
    // The value of `key`, or an undefined value when the key is missing or null.
    QJsonValue present(const QString &key) const;
    QString pathOf(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;

    // Gives the value of a strict read, recording a missing required value or a mismatch as a
    // failure.
    template <typename Value, typename Read>
    std::optional<Value> collect(Read read, bool required)
    {
        try {
            std::optional<Value> value = read();
            if (!value && required)
                m_ok = false;
            return value;
        } catch (const TypeMismatch &) {
            m_ok = false;
            return std::nullopt;
        }
    }

    QJsonObject m_object;
    QString m_path;
    bool m_ok = true;
};

#pragma once

#include <QJsonObject>
#include <QString>
#include <limits>
#include <optional>

// Reads the fields of an untrusted JSON object strictly: a required key that is missing, or any key
// that holds a value of another JSON type, marks the whole object unreadable. Qt's own accessors
// return a default for a wrong type, which would let a malformed document pass unnoticed.
class JsonObjectReader
{
public:
    explicit JsonObjectReader(const QJsonObject &object)
        : m_object(object)
    {
    }

    // False once any read failed; the values returned after a failure are defaults.
    bool ok() const { return m_ok; }

    QString requiredString(const QString &key);
    bool requiredBool(const QString &key);
    // A JSON number with an integral value within [minimum, maximum].
    qint64 requiredInteger(const QString &key, qint64 minimum = std::numeric_limits<qint64>::min(),
                           qint64 maximum = std::numeric_limits<qint64>::max());

    // A missing key or null gives no value.
    std::optional<qint64> optionalInteger(const QString &key,
                                          qint64 minimum = std::numeric_limits<qint64>::min(),
                                          qint64 maximum = std::numeric_limits<qint64>::max());

private:
    bool isAbsent(const QString &key) const;
    void fail() { m_ok = false; }

    QJsonObject m_object;
    bool m_ok = true;
};

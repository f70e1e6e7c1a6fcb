#include "AudioProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <limits>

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

[[noreturn]] void mismatch(const QString &path, const char *expected, const QJsonValue &found)
{
    throw AudioProbe::DecodingError(QStringLiteral("typeMismatch at %1: expected %2, found %3")
                                        .arg(path, QLatin1String(expected), typeName(found)));
}

// Reads the keys of one JSON object; `path` names the object in error descriptions.
class ObjectReader
{
public:
    ObjectReader(const QJsonObject &object, const QString &path)
        : m_object(object)
        , m_path(path)
    {
    }

    std::optional<QString> text(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isString())
            mismatch(pathOf(key), "a string", value);
        return value.toString();
    }

    std::optional<int> integer(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        // toInteger() gives its default for a fraction or a value out of range; two different
        // defaults tell that apart from a genuine value equal to one of them.
        const qint64 number = value.toInteger(0);
        if (!value.isDouble() || number != value.toInteger(1) || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            mismatch(pathOf(key), "an integer", value);
        return int(number);
    }

    std::optional<ObjectReader> object(const char *key) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isObject())
            mismatch(pathOf(key), "an object", value);
        return ObjectReader(value.toObject(), pathOf(key));
    }

    std::optional<AudioProbe::Tags> tags(const char *key) const
    {
        const std::optional<ObjectReader> dictionary = object(key);
        if (!dictionary)
            return std::nullopt;
        AudioProbe::Tags tags;
        for (auto it = dictionary->m_object.constBegin(); it != dictionary->m_object.constEnd(); ++it) {
            if (!it->isString())
                mismatch(dictionary->pathOf(it.key()), "a string", *it);
            tags.insert(it.key(), it->toString());
        }
        return tags;
    }

    template <typename Element>
    std::optional<QList<Element>> list(const char *key, Element (*read)(const ObjectReader &)) const
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isArray())
            mismatch(pathOf(key), "an array", value);
        const QJsonArray array = value.toArray();
        QList<Element> elements;
        elements.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString path = QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i);
            if (!array.at(i).isObject())
                mismatch(path, "an object", array.at(i));
            elements.append(read(ObjectReader(array.at(i).toObject(), path)));
        }
        return elements;
    }

private:
    // The value of `key`, or an undefined value when the key is missing or null.
    QJsonValue present(const char *key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }

    QString pathOf(const QString &key) const
    {
        return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    }
    QString pathOf(const char *key) const { return pathOf(QString::fromLatin1(key)); }

    QJsonObject m_object;
    QString m_path;
};

AudioProbe::Format readFormat(const ObjectReader &reader)
{
    return AudioProbe::Format{reader.text("format_name"), reader.text("duration"),
                              reader.text("bit_rate"), reader.tags("tags")};
}

AudioProbe::Stream readStream(const ObjectReader &reader)
{
    AudioProbe::Stream stream;
    stream.codecType = reader.text("codec_type");
    stream.codecName = reader.text("codec_name");
    stream.profile = reader.text("profile");
    stream.sampleRate = reader.text("sample_rate");
    stream.channels = reader.integer("channels");
    stream.bitRate = reader.text("bit_rate");
    stream.duration = reader.text("duration");
    if (const std::optional<ObjectReader> disposition = reader.object("disposition"))
        stream.disposition = AudioProbe::Disposition{disposition->integer("attached_pic")};
    stream.tags = reader.tags("tags");
    return stream;
}

AudioProbe::Chapter readChapter(const ObjectReader &reader)
{
    return AudioProbe::Chapter{reader.text("start_time"), reader.text("end_time"), reader.tags("tags")};
}

} // namespace

AudioProbe::DecodingError::DecodingError(const QString &description)
    : m_description(description)
    , m_what(description.toStdString())
{
}

namespace {

bool isBare(const QString &text)
{
    return !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
}

} // namespace

std::optional<double> AudioProbe::decimal(const std::optional<QString> &text)
{
    if (!text || !isBare(*text))
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<qint64> AudioProbe::integer(const std::optional<QString> &text)
{
    if (!text || !isBare(*text))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

AudioProbe AudioProbe::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("dataCorrupted: %1 at offset %2")
                                .arg(error.errorString())
                                .arg(error.offset));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("typeMismatch at the top level: expected an object, found %1")
                                .arg(document.isArray() ? QStringLiteral("an array") : QStringLiteral("nothing")));

    const ObjectReader reader(document.object(), QString());
    AudioProbe probe;
    if (const std::optional<ObjectReader> format = reader.object("format"))
        probe.format = readFormat(*format);
    probe.streams = reader.list("streams", &readStream);
    probe.chapters = reader.list("chapters", &readChapter);
    return probe;
}

/*
 * Turns ffprobe's JSON text into an AudioProbe value, and number texts into numbers. decode parses
 * the bytes, wraps the top-level object in a JsonObjectReader and lets the small read functions
 * build the format, the streams and the chapters from nested readers. A parse error, a top level
 * that is no object and a reader's TypeMismatch each leave decode as a DecodingError. decimal and
 * integer are applied later to texts kept in the result, so a malformed number there costs one
 * value and not the whole document.
 */
#include "AudioProbe.h"

#include "model/JsonObjectReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <limits>

namespace {

std::optional<int> intValue(const JsonObjectReader &reader, const QString &key)
{
    // The limits of int are handed over as the accepted range, which the narrowing cast below
    // relies on.
    const std::optional<qint64> value =
        reader.integer(key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

AudioProbe::Format readFormat(const JsonObjectReader &reader)
{
    return AudioProbe::Format{reader.text("format_name"), reader.text("duration"),
                              reader.text("bit_rate"), reader.textMap("tags")};
}

AudioProbe::Stream readStream(const JsonObjectReader &reader)
{
    AudioProbe::Stream stream;
    stream.codecType = reader.text("codec_type");
    stream.codecName = reader.text("codec_name");
    stream.profile = reader.text("profile");
    stream.sampleRate = reader.text("sample_rate");
    stream.channels = intValue(reader, "channels");
    stream.bitRate = reader.text("bit_rate");
    stream.duration = reader.text("duration");
    // Without this key the stream's disposition itself stays empty, which differs from a
    // disposition that lacks attached_pic.
    if (const std::optional<JsonObjectReader> disposition = reader.object("disposition"))
        stream.disposition = AudioProbe::Disposition{intValue(*disposition, "attached_pic")};
    stream.tags = reader.textMap("tags");
    return stream;
}

AudioProbe::Chapter readChapter(const JsonObjectReader &reader)
{
    return AudioProbe::Chapter{reader.text("start_time"), reader.text("end_time"), reader.textMap("tags")};
}

} // namespace

// The text is kept a second time as a std::string because what() returns a pointer that must stay
// valid as long as the exception does.
AudioProbe::DecodingError::DecodingError(const QString &description)
    : m_description(description)
    , m_what(description.toStdString())
{
}

namespace {

// QString's number conversions skip white space around the digits, so " 44100" would pass without
// this check. The test for emptiness comes first because front() and back() need a character.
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
    // With the base fixed at 10, "0x10" gives no value, and neither does "12.5".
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

    const JsonObjectReader reader(document.object());
    AudioProbe probe;
    try {
        if (const std::optional<JsonObjectReader> format = reader.object("format"))
            probe.format = readFormat(*format);
        probe.streams = reader.list("streams", &readStream);
        probe.chapters = reader.list("chapters", &readChapter);
    } catch (const JsonObjectReader::TypeMismatch &mismatch) {
        throw DecodingError(mismatch.description());
    }
    return probe;
}

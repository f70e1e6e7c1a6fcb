// The strict JSON readers over any text: ffprobe's output as AudioProbe reads it, and the keyed forms
// of the book's details and the encoding settings, which JsonObjectReader reads. A document that is
// accepted gives exactly its own values (a value of another type is never taken for a default), and
// writing what was read and reading it again gives the same values.
#include "FuzzSupport.h"

#include "model/BookMetadata.h"
#include "model/EncodingSettings.h"
#include "tools/AudioProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using FuzzSupport::check;

namespace {

// ---- AudioProbe, written back in ffprobe's form

void put(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    // An absent value leaves its key out altogether, just as known() drops a null, so the two
    // sides of the comparison agree on what counts as missing.
    if (value)
        object.insert(QLatin1String(key), *value);
}

// An empty map that is present is written as {} and no map at all as no key, so a reader that
// confuses the two is caught.
void put(QJsonObject &object, const char *key, const std::optional<AudioProbe::Tags> &tags)
{
    if (!tags)
        return;
    QJsonObject written;
    for (auto it = tags->constBegin(); it != tags->constEnd(); ++it)
        written.insert(it.key(), it.value());
    object.insert(QLatin1String(key), written);
}

// As with tags, a present but empty list becomes [] and stays distinct from a missing one. Element
// order is kept, because comparing JSON arrays depends on it.
template <typename Element>
void put(QJsonObject &object, const char *key, const std::optional<QList<Element>> &elements,
         QJsonObject (*write)(const Element &))
{
    if (!elements)
        return;
    QJsonArray array;
    for (const Element &element : *elements)
        array.append(write(element));
    object.insert(QLatin1String(key), array);
}

// The keys written here must match the list in knownStream(). A key added on one side only makes
// the comparison in checkProbe() fail for documents that hold it.
QJsonObject writtenStream(const AudioProbe::Stream &stream)
{
    QJsonObject object;
    put(object, "codec_type", stream.codecType);
    put(object, "codec_name", stream.codecName);
    put(object, "profile", stream.profile);
    put(object, "sample_rate", stream.sampleRate);
    if (stream.channels)
        object.insert(QLatin1String("channels"), *stream.channels);
    put(object, "bit_rate", stream.bitRate);
    put(object, "duration", stream.duration);
    // A disposition without attached_pic is still written, as {}. For "disposition":
    // {"attached_pic": null} knownStream() gives {} too, so the two sides match.
    if (stream.disposition) {
        QJsonObject disposition;
        if (stream.disposition->attachedPic)
            disposition.insert(QLatin1String("attached_pic"), *stream.disposition->attachedPic);
        object.insert(QLatin1String("disposition"), disposition);
    }
    put(object, "tags", stream.tags);
    return object;
}

QJsonObject writtenChapter(const AudioProbe::Chapter &chapter)
{
    QJsonObject object;
    put(object, "start_time", chapter.startTime);
    put(object, "end_time", chapter.endTime);
    put(object, "tags", chapter.tags);
    return object;
}

QJsonObject written(const AudioProbe &probe)
{
    QJsonObject object;
    if (probe.format) {
        QJsonObject format;
        put(format, "format_name", probe.format->formatName);
        put(format, "duration", probe.format->duration);
        put(format, "bit_rate", probe.format->bitRate);
        put(format, "tags", probe.format->tags);
        object.insert(QLatin1String("format"), format);
    }
    put(object, "streams", probe.streams, &writtenStream);
    put(object, "chapters", probe.chapters, &writtenChapter);
    return object;
}

// ---- what an accepted document holds: its known keys that are not null, nested alike

QJsonObject known(const QJsonObject &object, const QStringList &keys)
{
    // Values are copied with whatever JSON type they have. If the probe took the number 5 for a
    // text, written() would give "5" here against 5, and the comparison would fail.
    QJsonObject kept;
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (!value.isUndefined() && !value.isNull())
            kept.insert(key, value);
    }
    return kept;
}

QJsonArray knownElements(const QJsonValue &array, QJsonObject (*keep)(const QJsonObject &))
{
    // Each element keeps its place, an element that is not an object becoming {}. A probe that
    // skipped one would therefore give a shorter array and be noticed.
    QJsonArray kept;
    for (const QJsonValue &element : array.toArray())
        kept.append(keep(element.toObject()));
    return kept;
}

QJsonObject knownStream(const QJsonObject &stream)
{
    // Tags are kept whole, with whatever keys and values they hold, while disposition is cut down
    // below to the one key the probe is compared on.
    QJsonObject kept = known(stream, {"codec_type", "codec_name", "profile", "sample_rate", "channels",
                                      "bit_rate", "duration", "disposition", "tags"});
    // Without this test the insert would add an empty disposition to streams that have none.
    if (kept.contains(QLatin1String("disposition")))
        kept.insert(QLatin1String("disposition"), known(kept.value(QLatin1String("disposition")).toObject(), {"attached_pic"}));
    return kept;
}

QJsonObject knownChapter(const QJsonObject &chapter)
{
    return known(chapter, {"start_time", "end_time", "tags"});
}

QJsonObject knownDocument(const QJsonObject &document)
{
    // Null sections go first, so the steps below rebuild only sections that have a value and never
    // create one.
    QJsonObject kept = known(document, {"format", "streams", "chapters"});
    if (kept.contains(QLatin1String("format")))
        kept.insert(QLatin1String("format"), known(kept.value(QLatin1String("format")).toObject(),
                                                   {"format_name", "duration", "bit_rate", "tags"}));
    if (kept.contains(QLatin1String("streams")))
        kept.insert(QLatin1String("streams"), knownElements(kept.value(QLatin1String("streams")), &knownStream));
    if (kept.contains(QLatin1String("chapters")))
        kept.insert(QLatin1String("chapters"), knownElements(kept.value(QLatin1String("chapters")), &knownChapter));
    return kept;
}

std::optional<AudioProbe> decoded(const QByteArray &json)
{
    // Only a DecodingError counts as a refusal; any other exception leaves the target and ends the
    // run as a crash.
    try {
        return AudioProbe::decode(json);
    } catch (const AudioProbe::DecodingError &error) {
        check(!error.description().isEmpty(), "a refusal says why");
        return std::nullopt;
    }
}

void checkProbe(const QByteArray &input, const QJsonDocument &document)
{
    const std::optional<AudioProbe> probe = decoded(input);
    if (!probe)
        return;
    // Input that QJsonDocument cannot parse gives a null document, so a probe that accepts such
    // bytes fails here.
    check(document.isObject(), "only an object is accepted");
    const QJsonObject first = written(*probe);
    check(first == knownDocument(document.object()), "an accepted document gives exactly its own values");
    // The second reading starts from text holding known keys only. It must be accepted as well,
    // hence the test of again before it is dereferenced.
    const std::optional<AudioProbe> again = decoded(QJsonDocument(first).toJson(QJsonDocument::Compact));
    check(again && written(*again) == first, "what was read, written and read again is unchanged");
}

// ---- the keyed forms read through JsonObjectReader

QJsonObject reparsed(const QJsonObject &object)
{
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

// Every key the value writes holds the same value in the object it was read from.
bool takenAsGiven(const QJsonObject &source, const QJsonObject &writtenBack)
{
    // The comparison runs one way: keys the source has beyond those written are ignored. A written
    // key the source lacks compares with an undefined value and fails, so a default cannot pass as
    // given.
    for (auto it = writtenBack.constBegin(); it != writtenBack.constEnd(); ++it) {
        if (source.value(it.key()) != it.value())
            return false;
    }
    return true;
}

template <typename Value>
void checkKeyedForm(const QJsonObject &object)
{
    const std::optional<Value> value = Value::fromJson(object);
    if (!value)
        return;
    const QJsonObject writtenBack = value->toJson();
    check(takenAsGiven(object, writtenBack), "a keyed form gives exactly its own values");
    // Both sides are optionals and value is set here, so a refusal of the written form compares
    // unequal and fails the check too.
    check(Value::fromJson(writtenBack) == value, "a keyed form written and read again is unchanged");
    check(Value::fromJson(reparsed(writtenBack)) == value, "a keyed form survives its text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(input);
    checkProbe(input, document);
    // Both forms are tried on the same object, and a refusal by one does not stop the other.
    if (document.isObject()) {
        checkKeyedForm<BookMetadata>(document.object());
        checkKeyedForm<EncodingSettings>(document.object());
    }
    return 0;
}

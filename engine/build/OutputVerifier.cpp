#include "OutputVerifier.h"

#include "GStreamerMediaInspector.h"
#include "tools/FFArgument.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

namespace CheckName {
const QString file = QStringLiteral("File");
const QString container = QStringLiteral("Container");
const QString audioStream = QStringLiteral("Audio stream");
const QString duration = QStringLiteral("Duration");
const QString chapters = QStringLiteral("Chapters");
const QString metadata = QStringLiteral("Metadata");
const QString cover = QStringLiteral("Cover");
const QString playable = QStringLiteral("Playable (media framework)");
const QString frameworkChapters = QStringLiteral("Chapters (media framework)");
const QString frameworkCover = QStringLiteral("Cover (media framework)");
} // namespace CheckName

// ffprobe's JSON as far as the checks read it. Absent and null keys are missing.
struct ProbeStream
{
    std::optional<QString> codecType;
    std::optional<QString> codecName;
    std::optional<QString> sampleRate;
    std::optional<int> channels;
    std::optional<int> attachedPicture;
};

struct ProbeFormat
{
    std::optional<QString> formatName;
    std::optional<QString> duration;
    std::optional<QMap<QString, QString>> tags;
};

struct ProbeDocument
{
    std::optional<ProbeFormat> format;
    std::optional<QList<ProbeStream>> streams;
    std::optional<QList<std::optional<QString>>> chapterStarts; // one entry per chapter
};

struct UnreadableDocument
{
    QString description;
};

const char *typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::String: return "a string";
    case QJsonValue::Double: return "a number";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Array: return "an array";
    default: return "of another type";
    }
}

// A value of any other than the expected type makes the whole document unreadable: reading it as
// missing would pass checks on output that is not what ffprobe is meant to print.
std::optional<QJsonValue> member(const QJsonObject &object, const QString &key, QJsonValue::Type type,
                                 const QString &path)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.type() != type)
        throw UnreadableDocument{QStringLiteral("%1%2 is not %3").arg(path, key, QLatin1String(typeName(type)))};
    return value;
}

std::optional<QString> stringMember(const QJsonObject &object, const QString &key, const QString &path)
{
    const auto value = member(object, key, QJsonValue::String, path);
    return value ? std::optional(value->toString()) : std::nullopt;
}

std::optional<int> integerMember(const QJsonObject &object, const QString &key, const QString &path)
{
    const auto value = member(object, key, QJsonValue::Double, path);
    if (!value)
        return std::nullopt;
    const double number = value->toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        throw UnreadableDocument{QStringLiteral("%1%2 is not an integer").arg(path, key)};
    return static_cast<int>(number);
}

std::optional<QJsonObject> objectMember(const QJsonObject &object, const QString &key, const QString &path)
{
    const auto value = member(object, key, QJsonValue::Object, path);
    return value ? std::optional(value->toObject()) : std::nullopt;
}

// An array whose elements must all be objects.
std::optional<QList<QJsonObject>> objectsMember(const QJsonObject &object, const QString &key)
{
    const auto value = member(object, key, QJsonValue::Array, QString());
    if (!value)
        return std::nullopt;
    QList<QJsonObject> objects;
    const QJsonArray array = value->toArray();
    for (qsizetype index = 0; index < array.size(); ++index) {
        if (!array.at(index).isObject())
            throw UnreadableDocument{QStringLiteral("%1[%2] is not an object").arg(key).arg(index)};
        objects.append(array.at(index).toObject());
    }
    return objects;
}

ProbeFormat readFormat(const QJsonObject &object)
{
    const QString path = QStringLiteral("format.");
    ProbeFormat format{stringMember(object, QStringLiteral("format_name"), path),
                       stringMember(object, QStringLiteral("duration"), path), std::nullopt};
    if (const auto tags = objectMember(object, QStringLiteral("tags"), path)) {
        QMap<QString, QString> values;
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            if (!it.value().isString())
                throw UnreadableDocument{QStringLiteral("format.tags.%1 is not a string").arg(it.key())};
            values.insert(it.key(), it.value().toString());
        }
        format.tags = values;
    }
    return format;
}

ProbeStream readStream(const QJsonObject &object, qsizetype index)
{
    const QString path = QStringLiteral("streams[%1].").arg(index);
    ProbeStream stream{stringMember(object, QStringLiteral("codec_type"), path),
                       stringMember(object, QStringLiteral("codec_name"), path),
                       stringMember(object, QStringLiteral("sample_rate"), path),
                       integerMember(object, QStringLiteral("channels"), path), std::nullopt};
    if (const auto disposition = objectMember(object, QStringLiteral("disposition"), path))
        stream.attachedPicture = integerMember(*disposition, QStringLiteral("attached_pic"), path + "disposition.");
    return stream;
}

// Throws UnreadableDocument.
ProbeDocument readDocument(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UnreadableDocument{QStringLiteral("not valid JSON: ") + parseError.errorString()};
    if (!document.isObject())
        throw UnreadableDocument{QStringLiteral("the top level is not an object")};

    const QJsonObject top = document.object();
    ProbeDocument result;
    if (const auto format = objectMember(top, QStringLiteral("format"), QString()))
        result.format = readFormat(*format);
    if (const auto streams = objectsMember(top, QStringLiteral("streams"))) {
        result.streams.emplace();
        for (qsizetype index = 0; index < streams->size(); ++index)
            result.streams->append(readStream(streams->at(index), index));
    }
    if (const auto chapters = objectsMember(top, QStringLiteral("chapters"))) {
        result.chapterStarts.emplace();
        for (qsizetype index = 0; index < chapters->size(); ++index)
            result.chapterStarts->append(stringMember(chapters->at(index), QStringLiteral("start_time"),
                                                      QStringLiteral("chapters[%1].").arg(index)));
    }
    return result;
}

std::optional<double> decimal(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<QString> formatTag(const ProbeDocument &document, const QString &key)
{
    if (!document.format || !document.format->tags || !document.format->tags->contains(key))
        return std::nullopt;
    return document.format->tags->value(key);
}

OutputVerifier::Check unreadableCheck(const QString &description)
{
    return {CheckName::container, false, QStringLiteral("ffprobe could not read the file: ") + description};
}

OutputVerifier::Check containerCheck(const ProbeDocument &document)
{
    const std::optional<QString> name = document.format ? document.format->formatName : std::nullopt;
    QString detail = QStringLiteral("unknown");
    if (name && !name->isEmpty())
        detail = *name + QStringLiteral(", brand ") + formatTag(document, QStringLiteral("major_brand")).value_or("?");
    return {CheckName::container, name && name->contains(QLatin1String("mp4")), detail};
}

OutputVerifier::Check audioStreamCheck(const ProbeDocument &document)
{
    for (const ProbeStream &stream : document.streams.value_or(QList<ProbeStream>())) {
        if (stream.codecType != QStringLiteral("audio"))
            continue;
        const QString detail = QStringLiteral("%1, %2 Hz, %3 ch")
                                   .arg(stream.codecName.value_or("?"), stream.sampleRate.value_or("?"))
                                   .arg(stream.channels.value_or(0));
        return {CheckName::audioStream, stream.codecName == QStringLiteral("aac"), detail};
    }
    return {CheckName::audioStream, false, QStringLiteral("none")};
}

OutputVerifier::Check durationCheck(const ProbeDocument &document, double expected)
{
    const double found = decimal(document.format ? document.format->duration : std::nullopt).value_or(0);
    const double tolerance = std::max(0.001 * expected, 0.5);
    return {CheckName::duration, std::abs(found - expected) <= tolerance,
            QString::asprintf("%.2f s (expected %.2f s)", found, expected)};
}

OutputVerifier::Check chaptersCheck(const ProbeDocument &document, const QList<double> &expected)
{
    const QList<std::optional<QString>> entries = document.chapterStarts.value_or(QList<std::optional<QString>>());
    if (expected.isEmpty()) {
        if (entries.isEmpty())
            return {CheckName::chapters, true, QStringLiteral("disabled")};
        return {CheckName::chapters, false, QStringLiteral("%1 present although disabled").arg(entries.size())};
    }
    QList<double> found;
    for (const std::optional<QString> &entry : entries) {
        if (const std::optional<double> start = decimal(entry))
            found.append(*start);
    }
    bool passed = found.size() == expected.size();
    for (qsizetype index = 0; passed && index < found.size(); ++index)
        passed = std::abs(found.at(index) - expected.at(index)) < 0.05;
    return {CheckName::chapters, passed,
            QStringLiteral("%1 markers (expected %2)").arg(entries.size()).arg(expected.size())};
}

OutputVerifier::Check metadataCheck(const ProbeDocument &document, const OutputVerifier::Expectation &expected)
{
    const std::optional<QString> title = formatTag(document, QStringLiteral("title"));
    const std::optional<QString> artist = formatTag(document, QStringLiteral("artist"));
    const std::optional<QString> mediaType = formatTag(document, QStringLiteral("media_type"));
    const bool passed = title == expected.title && (expected.author.isEmpty() || artist == expected.author)
        && mediaType == QStringLiteral("2");
    const QString detail = QStringLiteral("title \"%1\", artist \"%2\", media kind %3")
                               .arg(title.value_or(QString()), artist.value_or(QString()), mediaType.value_or("?"));
    return {CheckName::metadata, passed, detail};
}

OutputVerifier::Check coverCheck(const ProbeDocument &document, bool coverExpected)
{
    bool found = false;
    for (const ProbeStream &stream : document.streams.value_or(QList<ProbeStream>()))
        found = found || stream.attachedPicture == 1;
    if (found)
        return {CheckName::cover, coverExpected, coverExpected ? QStringLiteral("embedded") : QStringLiteral("unexpected artwork")};
    return {CheckName::cover, !coverExpected, coverExpected ? QStringLiteral("missing") : QStringLiteral("none")};
}

OutputVerifier::Check fileCheck(const QUrl &fileURL)
{
    const QFileInfo info(fileURL.toLocalFile());
    const qint64 size = info.exists() ? info.size() : 0;
    if (size > 0)
        return {CheckName::file, true, QStringLiteral("%1 bytes").arg(size)};
    return {CheckName::file, false, QStringLiteral("missing or empty")};
}

QString quotedList(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

OutputVerifier::Check frameworkChaptersCheck(const MediaInspector::Inspection &inspection,
                                             const OutputVerifier::Expectation &expected)
{
    const QStringList locales = inspection.chapterLocales();
    if (!locales.contains(expected.language))
        return {CheckName::frameworkChapters, false, QStringLiteral("0 in language none of ") + quotedList(locales)};
    const qsizetype count = inspection.chapterCount(expected.language);
    return {CheckName::frameworkChapters, count == expected.chapterStarts.size(),
            QStringLiteral("%1 in language %2").arg(count).arg(expected.language)};
}

QList<OutputVerifier::Check> mediaChecks(const MediaInspector &inspector, const QUrl &fileURL,
                                         const OutputVerifier::Expectation &expected, std::stop_token stop)
{
    MediaInspector::Inspection inspection;
    try {
        inspection = inspector.inspect(fileURL, stop);
    } catch (const std::exception &error) {
        return {{CheckName::playable, false, QString::fromUtf8(error.what())}};
    } catch (...) {
        return {{CheckName::playable, false, QStringLiteral("The media framework failed for an unknown reason")}};
    }

    QList<OutputVerifier::Check> checks;
    if (inspection.playable)
        checks.append({CheckName::playable, true, QStringLiteral("yes")});
    else
        checks.append({CheckName::playable, false, QStringLiteral("The media framework cannot play the file")});
    if (!expected.chapterStarts.isEmpty())
        checks.append(frameworkChaptersCheck(inspection, expected));
    if (expected.hasCover) {
        const bool visible = inspection.hasArtwork;
        checks.append({CheckName::frameworkCover, visible, visible ? QStringLiteral("visible") : QStringLiteral("not visible")});
    }
    return checks;
}

} // namespace

bool OutputVerifier::Report::passed() const
{
    return failures().isEmpty();
}

QList<OutputVerifier::Check> OutputVerifier::Report::failures() const
{
    QList<Check> failed;
    for (const Check &check : checks) {
        if (!check.passed)
            failed.append(check);
    }
    return failed;
}

QString OutputVerifier::Report::text() const
{
    QStringList lines;
    for (const Check &check : checks)
        lines.append((check.passed ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + check.name + QStringLiteral(": ") + check.detail);
    return lines.join(QLatin1Char('\n'));
}

OutputVerifier::OutputVerifier(FFmpegTools ffmpegTools, std::shared_ptr<const MediaInspector> inspector)
    : tools(std::move(ffmpegTools))
    , m_inspector(inspector ? std::move(inspector) : std::make_shared<GStreamerMediaInspector>())
{
}

QList<OutputVerifier::Check> OutputVerifier::probeChecks(const QByteArray &ffprobeOutput, const Expectation &expecting)
{
    ProbeDocument document;
    try {
        document = readDocument(ffprobeOutput);
    } catch (const UnreadableDocument &error) {
        return {unreadableCheck(error.description)};
    }
    return {containerCheck(document),
            audioStreamCheck(document),
            durationCheck(document, expecting.duration),
            chaptersCheck(document, expecting.chapterStarts),
            metadataCheck(document, expecting),
            coverCheck(document, expecting.hasCover)};
}

OutputVerifier::Report OutputVerifier::verify(const QUrl &fileURL, const Expectation &expecting,
                                              std::stop_token stop) const
{
    Report report{{fileCheck(fileURL)}};
    if (!report.checks.constFirst().passed)
        return report;

    QByteArray output;
    try {
        const QStringList arguments{QStringLiteral("-print_format"), QStringLiteral("json"),
                                    QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                    QStringLiteral("-show_chapters"), FFArgument::path(fileURL)};
        output = tools.ffprobe(arguments)->run({}, FFmpegProcess::StandardOutput::capture(), {}, stop).standardOutput;
    } catch (const std::exception &error) {
        report.checks.append(unreadableCheck(QString::fromUtf8(error.what())));
        return report;
    }

    const QList<Check> probe = probeChecks(output, expecting);
    report.checks += probe;
    if (probe.size() == 1)
        return report;
    report.checks += mediaChecks(*m_inspector, fileURL, expecting, stop);
    return report;
}

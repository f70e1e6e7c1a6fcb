/*
 * Turns an inspection or an error into one compact JSON object and back again. Encoding and
 * decoding use the same keys and the same table of kind names, so both ends have to agree on them.
 * decode() looks for an error first and throws it; only without one does it read the two booleans.
 * A reply that does not parse or lacks what is expected becomes a readFailed error through
 * notAReply().
 */
#include "InspectorReply.h"

#include "model/JsonObjectReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>
#include <optional>
#include <utility>

namespace {

using Kind = MediaInspector::Error::Kind;

const QString playableKey = QStringLiteral("playable");
const QString artworkKey = QStringLiteral("hasArtwork");
const QString errorKey = QStringLiteral("error");
const QString kindKey = QStringLiteral("kind");
const QString detailsKey = QStringLiteral("details");

// Serves both directions. Since cancelled has no entry, a reply that names it is refused as an
// unknown kind.
const std::array<std::pair<Kind, QLatin1StringView>, 3> kindNames = {{
    {Kind::setupFailed, QLatin1StringView("setupFailed")},
    {Kind::timedOut, QLatin1StringView("timedOut")},
    {Kind::readFailed, QLatin1StringView("readFailed")},
}};

std::optional<Kind> kindNamed(const QString &name)
{
    for (const auto &[kind, kindName] : kindNames) {
        if (name == kindName)
            return kind;
    }
    return std::nullopt;
}

QString nameOf(Kind kind)
{
    for (const auto &[known, name] : kindNames) {
        if (known == kind)
            return name;
    }
    // Reached by a kind without a table entry. decode() would refuse the reply, so a new kind
    // needs its entry above.
    return QStringLiteral("cancelled");
}

MediaInspector::Error notAReply(const QString &why)
{
    return MediaInspector::Error(Kind::readFailed, QStringLiteral("the inspector's reply is unreadable: ") + why);
}

// Returns the error for the caller to throw, but throws by itself when the kind is absent or
// unknown. Absent details become an empty text: {"kind": "timedOut"} still gives a timedOut error.
MediaInspector::Error carriedError(const JsonObjectReader &error)
{
    const std::optional<QString> kindName = error.text(kindKey);
    const std::optional<Kind> kind = kindName ? kindNamed(*kindName) : std::nullopt;
    if (!kind)
        throw notAReply(QStringLiteral("no known error kind at error.kind"));
    return MediaInspector::Error(*kind, error.text(detailsKey).value_or(QString()));
}

} // namespace

namespace InspectorReply {

QByteArray encode(const MediaInspector::Inspection &inspection)
{
    const QJsonObject object{{playableKey, inspection.playable}, {artworkKey, inspection.hasArtwork}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray encode(const MediaInspector::Error &error)
{
    const QJsonObject carried{{kindKey, nameOf(error.kind())}, {detailsKey, error.details()}};
    return QJsonDocument(QJsonObject{{errorKey, carried}}).toJson(QJsonDocument::Compact);
}

MediaInspector::Inspection decode(const QByteArray &reply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw notAReply(parseError.errorString());
    // An array is valid JSON too, and object() would turn it into an empty object, hiding what was
    // really wrong.
    if (!document.isObject())
        throw notAReply(QStringLiteral("not a JSON object"));

    JsonObjectReader reader(document.object());
    try {
        // An error wins even if the booleans are there as well. The try also covers
        // carriedError(), so a type mismatch inside the error object makes the reply unreadable
        // too.
        if (const std::optional<JsonObjectReader> error = reader.object(errorKey))
            throw carriedError(*error);
    } catch (const JsonObjectReader::TypeMismatch &mismatch) {
        throw notAReply(mismatch.description());
    }
    // The chapter tracks stay empty here; HelperMediaInspector::inspect() fills them in
    // afterwards.
    MediaInspector::Inspection inspection;
    inspection.playable = reader.requiredBool(playableKey);
    inspection.hasArtwork = reader.requiredBool(artworkKey);
    if (!reader.ok())
        throw notAReply(QStringLiteral("no boolean \"playable\" and \"hasArtwork\""));
    return inspection;
}

} // namespace InspectorReply

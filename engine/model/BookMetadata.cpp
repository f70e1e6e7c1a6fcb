/*
 * Chooses the default language code and converts the book's details to and from JSON. The language
 * lookup walks the preferred locales, maps each through languageCode and stops at the first that
 * yields a code. toJson and fromJson must agree on the key names and on which keys may be absent,
 * or one would refuse what the other wrote.
 */
#include "BookMetadata.h"

#include "model/JsonObjectReader.h"

#include <QLocale>

QString BookMetadata::systemLanguageCode()
{
    return systemLanguageCode(QLocale::system().uiLanguages());
}

QString BookMetadata::systemLanguageCode(const QStringList &preferredLanguages)
{
    // With the preferences "und" and "fr-CA", the first gives an empty code and is passed over,
    // and the second returns "fra". An empty list goes straight to "eng".
    for (const QString &identifier : preferredLanguages) {
        const QString code = languageCode(identifier);
        if (!code.isEmpty())
            return code;
    }
    return QStringLiteral("eng");
}

QString BookMetadata::languageCode(const QString &localeIdentifier)
{
    // An identifier QLocale cannot read ("und" among them) gives the C locale, which has no code.
    const QLocale::Language language = QLocale(localeIdentifier).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    // Part 2/T is the terminological set, so French is "fra" and not the bibliographic "fre".
    return QLocale::languageToCode(language, QLocale::ISO639Part2T);
}

QJsonObject BookMetadata::toJson() const
{
    QJsonObject object{
        {QStringLiteral("title"), title},
        {QStringLiteral("author"), author},
        {QStringLiteral("narrator"), narrator},
        {QStringLiteral("series"), series},
        {QStringLiteral("genre"), genre},
        {QStringLiteral("publisher"), publisher},
        {QStringLiteral("copyright"), copyright},
        {QStringLiteral("description"), description},
        {QStringLiteral("language"), language},
    };
    if (seriesNumber)
        object.insert(QStringLiteral("seriesNumber"), *seriesNumber);
    if (year)
        object.insert(QStringLiteral("year"), *year);
    return object;
}

std::optional<BookMetadata> BookMetadata::fromJson(const QJsonObject &object)
{
    JsonObjectReader reader(object);
    BookMetadata metadata;
    metadata.title = reader.requiredString(QStringLiteral("title"));
    metadata.author = reader.requiredString(QStringLiteral("author"));
    metadata.narrator = reader.requiredString(QStringLiteral("narrator"));
    metadata.series = reader.requiredString(QStringLiteral("series"));
    metadata.seriesNumber = reader.optionalInteger(QStringLiteral("seriesNumber"));
    metadata.year = reader.optionalInteger(QStringLiteral("year"));
    metadata.genre = reader.requiredString(QStringLiteral("genre"));
    metadata.publisher = reader.requiredString(QStringLiteral("publisher"));
    metadata.copyright = reader.requiredString(QStringLiteral("copyright"));
    metadata.description = reader.requiredString(QStringLiteral("description"));
    metadata.language = reader.requiredString(QStringLiteral("language"));
    // The reads above run without checks between them and the reader is asked once here, so a
    // partly filled object is never returned.
    if (!reader.ok())
        return std::nullopt;
    return metadata;
}

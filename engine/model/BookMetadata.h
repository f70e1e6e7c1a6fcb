#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The book's descriptive details. Nothing here is validated or normalised.
struct BookMetadata
{
    static inline const QString defaultGenre = QStringLiteral("Audiobook");

    QString title;
    QString author;
    QString narrator;
    QString series;
    std::optional<qint64> seriesNumber;
    std::optional<qint64> year;
    QString genre = defaultGenre;
    QString publisher;
    QString copyright;
    QString description;
    // ISO 639-2/T three-letter code.
    QString language = systemLanguageCode();

    // The three-letter code of the first of the user's preferred languages that has one, else "eng".
    // Read anew on every call, so it follows a change of the user's settings.
    static QString systemLanguageCode();
    static QString systemLanguageCode(const QStringList &preferredLanguages);
    // The three-letter code of a locale identifier's language ("fr", "fra", "fr-CA" give "fra");
    // empty when the locale services know no language for it or it has no such code.
    static QString languageCode(const QString &localeIdentifier);

    // The keyed form: seriesNumber and year only when present, every other key always.
    QJsonObject toJson() const;
    // No value when a required key is missing or any key holds a value of the wrong type.
    static std::optional<BookMetadata> fromJson(const QJsonObject &object);

    bool operator==(const BookMetadata &) const = default;
};

#pragma once

#include "model/BookMetadata.h"
#include "model/LanguageRecognizer.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Book details proposed from a file's tags, a folder's name and the chapter titles.
namespace MetadataSuggester {

// A trailing disc marker of an album title, such as " - CD 2" or " (Disc 1 of 3)".
const QRegularExpression &discSuffix();
// A whole folder name that only numbers a disc or part, such as "CD 1" or "part_2".
const QRegularExpression &discFolder();
// Lower-case folder names that never name a book.
const QSet<QString> &genericFolders();

// A complete proposal from the tags (lower-case keys, trimmed non-empty values); the title comes
// from the album tag, else from `fallbackTitle`. The genre is always empty.
BookMetadata suggest(const QMap<QString, QString> &tags,
                     const std::optional<QString> &fallbackTitle = std::nullopt);

// Copies the proposal into the details nobody has filled; the genre is never touched.
void fillEmptyFields(BookMetadata &metadata, const BookMetadata &suggestion);

// The name of the folder, or of the first folder above it that is not a disc or part folder; no
// value for generic folder names and the root.
std::optional<QString> title(const QUrl &folder);

// The three-letter code of the texts' language, when the recogniser is at least 60% sure of it.
std::optional<QString> detectLanguage(
    const QStringList &texts,
    const LanguageRecognizer::Function &recognize = LanguageRecognizer::mostLikelyLanguage);

} // namespace MetadataSuggester

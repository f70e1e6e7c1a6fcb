#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// A chapter's first title from its file name, and when the file's title tag may replace it.
namespace FileNameCleaner {

// A leading chapter or track number with the separator after it, optionally preceded by a word
// such as "chapter" or "track"; matched case-insensitively as a prefix.
const QRegularExpression &prefix();

// The file name without its extension and leading number, with separators and spaces tidied.
// Empty only when the name without its extension is empty.
QString chapterTitle(const QString &fileName);

// The title to use once the file's title tag is known: the tag replaces `current` only while
// `current` is still the title derived from the file name and holds no letter, and the tag has one.
QString chapterTitle(const QString &current, const QString &fileName,
                     const std::optional<QString> &titleTag);

} // namespace FileNameCleaner

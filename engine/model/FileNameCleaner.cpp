/*
 * Derives a chapter title from a file name by stripping the extension and any leading number, then
 * decides whether a title tag may replace it. The two-argument step recomputes the derived title
 * and compares, so an edited title is kept.
 */
#include "FileNameCleaner.h"

#include "model/TextRules.h"

namespace FileNameCleaner {

const QRegularExpression &prefix()
{
    // Without a separator after at most three digits nothing matches, so "1984" and "05" stay
    // whole, while "01 - Intro" becomes "Intro".
    static const QRegularExpression expression = TextRules::unicodeRegularExpression(
        QStringLiteral(R"(^\s*(?:(?:chapter|chap|ch|track|part|глава|часть|трек)[\s_.\-]*)?)"
                       R"(\d{1,3}(?:\s*[\-–—_.:)\]]+\s*|\s+)(?=\S))"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

QString chapterTitle(const QString &fileName)
{
    const QString base = TextRules::normalized(TextRules::removingPathExtension(fileName));
    QString text = base;
    const QRegularExpressionMatch match = prefix().match(text);
    if (match.hasMatch())
        text = text.mid(match.capturedEnd());
    // Underscores count as word separators only in a name without spaces.
    if (!text.contains(QLatin1Char(' ')))
        text.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString folded = TextRules::foldWhiteSpace(text);
    return folded.isEmpty() ? base : folded;
}

QString chapterTitle(const QString &current, const QString &fileName,
                     const std::optional<QString> &titleTag)
{
    if (current != chapterTitle(fileName) || TextRules::containsLetter(current) || !titleTag)
        return current;
    const QString tag = TextRules::trimWhiteSpace(TextRules::normalized(*titleTag)).toString();
    return TextRules::containsLetter(tag) ? tag : current;
}

} // namespace FileNameCleaner

#pragma once

#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>

// The text rules every part of the engine shares. "White space" means every Unicode white-space and
// line-break character; "spaces and tabs" means the Unicode space separators and the tab only.
// Lengths count user-perceived characters (grapheme clusters) unless a name says otherwise.
namespace TextRules {

// Unicode normalization form C (canonical composition).
QString normalized(const QString &text);

// The Unicode space separators and the tab; line breaks are not among them.
bool isSpaceOrTab(char32_t c);

// Every character with the Unicode White_Space property, line breaks included.
bool isWhiteSpace(char32_t c);

// Removes spaces and tabs (not line breaks) from both ends.
QStringView trimSpacesAndTabs(QStringView text);

// Removes white space and line breaks from both ends.
QStringView trimWhiteSpace(QStringView text);

// Splits at white space, drops the empty pieces and joins the rest with one space each.
QString foldWhiteSpace(QStringView text);

// True when some character belongs to a Unicode letter category, of any script.
bool containsLetter(QStringView text);

// Number of user-perceived characters.
qsizetype graphemeCount(const QString &text);

// The first `count` user-perceived characters.
QString leftGraphemes(const QString &text, qsizetype count);

// The longest run of whole user-perceived characters from the start whose UTF-8 encoding takes at
// most `maxBytes` bytes; the text itself when it fits.
QString truncatedToUtf8Bytes(const QString &text, qsizetype maxBytes);

// The name without its last full stop and what follows; a leading full stop (".hidden") is part
// of the name, not an extension.
QString removingPathExtension(const QString &name);

// What follows the name's last full stop, by the same rule; empty when there is no extension.
QString pathExtension(const QString &name);

// The last component of a URL's path, ignoring trailing slashes.
QString lastPathComponent(const QUrl &url);

// The components of the URL's path with "." and ".." resolved; an absolute path's first component
// is "/".
QStringList pathComponents(const QUrl &url);

// A pattern whose classes (\s, \d, \w, case folding) follow Unicode rather than ASCII.
QRegularExpression unicodeRegularExpression(
    const QString &pattern,
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

// An integer written in ASCII decimal: an optional "+" or "-", then digits only, nothing around
// them. Nothing for any other text or a value outside 64 bits.
std::optional<qint64> decimalInteger(QByteArrayView text);

} // namespace TextRules

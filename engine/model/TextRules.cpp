/*
 * Cleans, measures, cuts and splits text, URL paths and number strings, keeping no state between
 * calls. One helper trims both ends by a predicate; another lists the grapheme boundaries that
 * counting, cutting to a length and cutting to a byte budget index into. Both extension functions
 * rely on one search for the full stop, so the stem and the extension agree on where a name
 * splits.
 */
#include "TextRules.h"

#include <QChar>
#include <QDir>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace TextRules {

namespace {

// The result is a view into the caller's characters, so it must not outlive them. Text that `drop`
// accepts throughout gives an empty view, since the first loop then moves `begin` up to `end`.
template <typename Predicate>
QStringView trimmed(QStringView text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every white-space character lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    while (begin < end && drop(text[begin].unicode()))
        ++begin;
    while (end > begin && drop(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// Positions where user-perceived characters begin, followed by the text's length.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    // Holds one entry more than there are clusters: "abc" gives 0, 1, 2, 3, and empty text gives a
    // single 0.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype position = 0; position >= 0; position = finder.toNextBoundary())
        boundaries.append(position);
    // Callers take the size minus one as the cluster count and index up to the last entry, so the
    // list must end with the text's length, exactly once.
    if (boundaries.isEmpty() || boundaries.last() != text.size())
        boundaries.append(text.size());
    return boundaries;
}

// The position of the full stop that starts the last component's extension, or -1.
qsizetype extensionDot(const QString &name)
{
    const qsizetype componentStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // One comparison covers three cases: no full stop (-1), one that starts the component
    // (".hidden"), and one in an earlier component. In "a.b/c" the component starts at 4 and the
    // full stop lies at 1, so there is no extension.
    return dot <= componentStart ? -1 : dot;
}

} // namespace

QString normalized(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool isSpaceOrTab(char32_t c)
{
    // The tab needs its own test because Unicode files it under control characters, not space
    // separators.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhiteSpace(char32_t c)
{
    // The Separator categories, U+0009...U+000D and U+0085: exactly the White_Space property.
    return QChar::isSpace(c);
}

QStringView trimSpacesAndTabs(QStringView text)
{
    return trimmed(text, isSpaceOrTab);
}

QStringView trimWhiteSpace(QStringView text)
{
    return trimmed(text, isWhiteSpace);
}

QString foldWhiteSpace(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar unit : text) {
        if (isWhiteSpace(unit.unicode())) {
            // A space is only noted here and written when a further character follows, so leading
            // and trailing white space vanish and a run gives one space: " a \n b " becomes "a b".
            pendingSpace = !folded.isEmpty();
            continue;
        }
        if (pendingSpace)
            folded.append(QLatin1Char(' '));
        pendingSpace = false;
        folded.append(unit);
    }
    return folded;
}

bool containsLetter(QStringView text)
{
    // Decoding to whole code points first lets letters outside the Basic Multilingual Plane count;
    // their surrogate halves alone are not letters.
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.cbegin(), scalars.cend(), [](uint c) { return QChar::isLetter(c); });
}

qsizetype graphemeCount(const QString &text)
{
    return graphemeBoundaries(text).size() - 1;
}

QString leftGraphemes(const QString &text, qsizetype count)
{
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    if (count < 0)
        count = 0;
    // A count past the end is capped at the last boundary, which returns the whole text; a
    // negative one has become 0 and returns none.
    return text.left(boundaries.at(std::min(count, boundaries.size() - 1)));
}

QString truncatedToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    qsizetype bytes = 0;
    qsizetype end = 0;
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        // Bytes are summed cluster by cluster, so an accent is never cut from its base. With a
        // limit of 3, "a" followed by "e" and a combining acute (1 + 3 bytes) gives "a", although
        // "ae" would fit.
        const QStringView cluster = QStringView(text).mid(end, boundaries[i] - end);
        bytes += cluster.toUtf8().size();
        if (bytes > maxBytes)
            break;
        end = boundaries[i];
    }
    return text.left(end);
}

QString removingPathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString pathExtension(const QString &name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString lastPathComponent(const QUrl &url)
{
    QString path = url.path();
    // Stopping at one character keeps the root: "//" shrinks to "/", while "/a/b//" shrinks to
    // "/a/b" and yields "b".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList pathComponents(const QUrl &url)
{
    // cleanPath works on the text alone and does not follow symbolic links. "/a/./b/../c" becomes
    // "/a/c", which gives "/", "a", "c".
    const QString path = QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.startsWith(QLatin1Char('/')))
        return components;
    // cleanPath keeps ".." at the start of an absolute path, where it names the root itself.
    while (!components.isEmpty() && components.first() == QLatin1String(".."))
        components.removeFirst();
    components.prepend(QStringLiteral("/"));
    return components;
}

QRegularExpression unicodeRegularExpression(const QString &pattern,
                                            QRegularExpression::PatternOptions options)
{
    return QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
}

std::optional<qint64> decimalInteger(QByteArrayView text)
{
    const qsizetype first = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    // Catches both empty text and a sign with no digits after it.
    if (first == text.size())
        return std::nullopt;
    // With the form settled here, toLongLong only has to judge the range: 9223372036854775808
    // passes this loop but comes back with `ok` false.
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace TextRules

/*
 * Turns INI text into a flat map of values and such a map back into text. Reading gathers the
 * lines of each section, splits them at '=', decodes the keys and runs the values through a small
 * state machine, whose texts are then matched against '@' markers for typed values. Writing groups
 * keys by the part before their first '/', then turns each value into marked text and that into
 * escaped bytes. The two directions mirror each other: an escape, marker or stream version changed
 * on one side needs the same change on the other.
 */
#include "IniText.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace IniText {

namespace {

// ---- Lines ----

// One line of the text, from its first character that is not white space. A quoted part or a
// line end escaped by a backslash continues it; a ';' outside quotes ends it.
struct Line
{
    // Both count from the start of the whole text, so the line is text.sliced(start, length).
    qsizetype start = 0;
    qsizetype length = 0;
    // The first '=' outside quotes, from the start of the text; -1 for none.
    qsizetype equals = -1;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters that can change how nextLine() reads; it passes over the others at once.
bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The line from `at` on, passing over blank lines and comments; `at` moves past it. False at the
// end of the text.
bool nextLine(QByteArrayView text, qsizetype &at, Line &line)
{
    const qsizetype size = text.size();
    // A quote left open carries the line over line ends, up to the end of the text.
    bool inQuotes = false;
    qsizetype start = at;
    line.equals = -1;
    while (start < size && isSpace(text[start]))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char c = text[i++];
        if (!isSpecial(c))
            continue;
        if (c == '=') {
            // Only the first '=' divides key and value: "a=b=c" gives equals 1, so the value is
            // "b=c".
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line end stays unread: the length leaves it out and the next call skips it
                // as white space.
                --i;
                break;
            }
        } else if (c == '\\') {
            // The character after a backslash is consumed with it, so an escaped quote, ';' or
            // line end neither toggles quoting nor ends the line.
            if (i < size) {
                const char escaped = text[i++];
                // "\r\n" and "\n\r" end a line as one.
                if (i < size && ((escaped == '\n' && text[i] == '\r') || (escaped == '\r' && text[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (i == start + 1) { // a comment line
            while (i < size && text[i] != '\n' && text[i] != '\r')
                ++i;
            while (i < size && isSpace(text[i]))
                ++i;
            // The line now starts after the comment, and the same call goes on looking for its
            // end.
            start = i;
        } else if (!inQuotes) {
            // The ';' is left for the next call, which meets it as a first character and so as a
            // comment: "a=1;x" yields "a=1", then ";x" is passed over.
            --i;
            break;
        }
    }
    at = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// ---- Escapes ----

// A backslash and a letter for a character; the last two are read but never written.
struct LetterEscape
{
    char letter;
    char16_t unit;
};
// Searched by letter when reading and by character when writing.
constexpr LetterEscape letterEscapes[] = {
    {'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'}, {'r', u'\r'}, {'t', u'\t'},
    {'v', u'\v'}, {'"', u'"'}, {'\\', u'\\'}, {'?', u'?'}, {'\'', u'\''},
};
// Eleven entries less two are nine. A new escape that is to be written must stand before the last
// two.
constexpr std::size_t writtenLetterEscapes = std::size(letterEscapes) - 2;

// Gives -1 for anything but a hex digit. It knows no other base, so an octal reader must also
// compare the result with 8.
int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pads with zeros to the fixed width the key reader expects: 0xA at width 2 is "0A".
QByteArray upperHex(uint value, int width)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

// ---- Keys ----

// '\' stands for '/', "%XX" and "%UXXXX" for a UTF-16 code unit; a '%' without its digits is itself.
QString unescapedKey(QByteArrayView escaped)
{
    // For example "a%20b" becomes "a b", and "%U0142" becomes the one character U+0142.
    const QString text = QString::fromUtf8(escaped);
    QString key;
    key.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\\') {
            key += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == text.size() - 1) {
            key += c;
            ++i;
            continue;
        }
        const bool wide = text[i + 1] == u'U';
        const qsizetype first = wide ? i + 2 : i + 1;
        const int digits = wide ? 4 : 2;
        bool ok = false;
        // The length is tested before slicing; with too few characters left, ok stays false and
        // the '%' is taken literally.
        const ushort unit = first + digits <= text.size() ? QStringView(text).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            // Only the '%' is consumed, so what follows it is read as ordinary key text.
            key += u'%';
            ++i;
            continue;
        }
        key += QChar(unit);
        i = first + digits;
    }
    return key;
}

// The reverse of unescapedKey(): "my key/x" becomes "my%20key\x". Blanks, '=', ';', ']' and '%'
// all come out as "%XX", so a written key cannot be mistaken for the syntax around it.
void appendEscapedKey(const QString &key, QByteArray &text)
{
    for (const QChar c : key) {
        const char16_t unit = c.unicode();
        if (unit == u'/')
            text += '\\';
        else if ((unit < 0x80 && QChar::isLetterOrNumber(unit)) || unit == u'_' || unit == u'-' || unit == u'.')
            text += char(unit);
        else if (unit <= 0xFF)
            text += '%' + upperHex(unit, 2);
        else
            text += "%U" + upperHex(unit, 4);
    }
}

// Without empty parts: "/a//b/" is "a/b".
QString normalisedKey(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

// ---- Values read ----

// "@Rect(1 2 3 4)" from the '(' at `open`: the parts between blanks.
QStringList arguments(const QString &text, qsizetype open)
{
    // Two blanks in a row produce an empty part, so "@Size(1  2)" has three parts; the caller then
    // finds the wrong count and keeps the text.
    QStringList parts;
    QString part;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u')') {
            parts.append(part);
        } else if (c == u' ') {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Each character of the text stands for one byte, which toLatin1() restores. The closing ')' stays
// in the bytes, but the stream reads only as far as the value goes. The version has to be the one
// textOf() writes that marker with.
QVariant streamed(const QString &text, qsizetype start, QDataStream::Version version)
{
    QByteArray bytes = QStringView(text).sliced(start).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant value;
    stream >> value;
    return value;
}

// A text read as the value it stands for: "@ByteArray(…)", "@Variant(…)" and their kin, "@@" for a
// text that starts with '@'.
QVariant variantOf(const QString &text)
{
    // Unmarked text is not interpreted: "42" stays a text, and converting it is left to whoever
    // uses the value.
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        // The number sliced off is the marker's length, '(' included: 11 for "@ByteArray(".
        // chopped(1) takes the ')'.
        if (text.startsWith("@ByteArray("_L1))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith("@String("_L1))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith("@Variant("_L1))
            return streamed(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith("@DateTime("_L1))
            return streamed(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith("@Rect("_L1)) {
            // With any other number of parts, control falls through and the text is returned as it
            // stands.
            if (const QStringList parts = arguments(text, 5); parts.size() == 4)
                return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        } else if (text.startsWith("@Size("_L1)) {
            if (const QStringList parts = arguments(text, 5); parts.size() == 2)
                return QSize(parts[0].toInt(), parts[1].toInt());
        } else if (text.startsWith("@Point("_L1)) {
            if (const QStringList parts = arguments(text, 6); parts.size() == 2)
                return QPoint(parts[0].toInt(), parts[1].toInt());
        } else if (text == "@Invalid()"_L1) {
            return {};
        }
    }
    // "@@ByteArray(x)" matches none of the markers above and loses one '@' here, which gives back
    // the literal text.
    if (text.startsWith("@@"_L1))
        return text.sliced(1);
    return text;
}

// A list whose texts are all plain stays a list of texts; one '@' value makes it a list of values.
QVariant variantOf(QStringList texts)
{
    for (QString &text : texts) {
        if (!text.startsWith(u'@'))
            continue;
        // A lone '@' starts a marker, so the result has to hold values of different types.
        if (text.size() < 2 || text[1] != u'@') {
            QVariantList values;
            values.reserve(texts.size());
            for (const QString &each : std::as_const(texts))
                values.append(variantOf(each));
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

// The value after a line's '=': quotes, backslash escapes, and commas outside quotes that make it a
// list. Blanks around the parts that are not quoted are dropped.
class ValueReader
{
public:
    // Keeps a view only: the bytes must outlive the reader. Its state is never reset, so a reader
    // serves for one value.
    explicit ValueReader(QByteArrayView text) : m_text(text) {}

    // Runs the steps until the text is used up. For "a, "b, c"" the comma after a stores "a", the
    // quoted comma is plain text, and the result is the list of "a" and "b, c".
    QVariant read()
    {
        Step step = Step::skipBlanks;
        while (step != Step::end)
            step = next(step);
        if (!m_isList)
            return variantOf(m_string);
        // A comma stores the part before it, so the last part is still in m_string; "a," therefore
        // ends in an empty text.
        m_list.append(m_string);
        return variantOf(m_list);
    }

private:
    // What to read next. Leading blanks are skipped at the start, after a comma and after a
    // closing quote; each escape step reads one digit.
    enum class Step { skipBlanks, plain, hexEscape, octalEscape, end };

    Step next(Step step)
    {
        switch (step) {
        case Step::skipBlanks:
            while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t'))
                ++m_at;
            return Step::plain;
        case Step::plain:
            return plain();
        case Step::hexEscape:
            return numericEscape(4, 16);
        case Step::octalEscape:
            return numericEscape(3, 8);
        case Step::end:
            break;
        }
        return Step::end;
    }

    // Zero means no such letter; the table holds no zero character, so the two cannot be confused.
    static char16_t letterEscaped(char letter)
    {
        for (const LetterEscape &escape : letterEscapes) {
            if (escape.letter == letter)
                return escape.unit;
        }
        return 0;
    }

    // Drops blanks from the end of the current part, but none before `limit`.
    void chopBlanks(qsizetype limit)
    {
        qsizetype last = m_string.size() - 1;
        while (last >= limit && (m_string[last] == u' ' || m_string[last] == u'\t'))
            m_string.truncate(last--);
    }

    // Reads up to an escape, a separator or a closing quote and returns the step to go on with.
    // Returning to this step after an escape sets a new limit, which protects the character just
    // added.
    Step plain()
    {
        // Blanks that an escape wrote are kept.
        qsizetype chopLimit = m_string.size();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\\') {
                if (++m_at >= m_text.size())
                    return Step::end;
                const char code = m_text[m_at++];
                if (const char16_t unit = letterEscaped(code)) {
                    m_string += QChar(unit);
                    return Step::plain;
                }
                if (code == 'x') {
                    m_escaped = 0;
                    if (m_at >= m_text.size())
                        return Step::end;
                    // "\x" without a hex digit after it adds nothing, and reading goes on behind
                    // it.
                    if (hexValue(uchar(m_text[m_at])) >= 0)
                        return Step::hexEscape;
                } else if (code >= '0' && code <= '7') {
                    // The first octal digit is already consumed, so it starts the number: "\101"
                    // goes 1, 8, 65 and gives 'A'.
                    m_escaped = char16_t(code - '0');
                    return Step::octalEscape;
                } else if ((code == '\n' || code == '\r') && m_at < m_text.size()) {
                    // An escaped line end is dropped and the value continues on the next line;
                    // "\r\n" counts as one.
                    const char following = m_text[m_at];
                    if ((following == '\n' || following == '\r') && following != code)
                        ++m_at;
                }
                chopLimit = m_string.size();
            } else if (c == '"') {
                ++m_at;
                // Stays set until the part ends, so that blanks from inside the quotes are not
                // chopped later.
                m_quoted = true;
                m_inQuotes = !m_inQuotes;
                if (!m_inQuotes)
                    return Step::skipBlanks;
            } else if (c == ',' && !m_inQuotes) {
                if (!m_quoted)
                    chopBlanks(chopLimit);
                if (!m_isList) {
                    m_isList = true;
                    m_list.clear();
                }
                m_list.append(m_string);
                m_string.clear();
                m_quoted = false;
                ++m_at;
                return Step::skipBlanks;
            } else {
                // Takes a whole run at once. Inside quotes a comma starts such a run, which is why
                // the search begins one past it.
                qsizetype end = m_at + 1;
                while (end < m_text.size() && m_text[end] != '\\' && m_text[end] != '"' && m_text[end] != ',')
                    ++end;
                // Runs are cut only at ASCII characters, which never occur inside a multi-byte
                // UTF-8 sequence, so no character is split.
                m_string += QString(m_decoder(m_text.sliced(m_at, end - m_at)));
                m_at = end;
            }
        }
        if (!m_quoted)
            chopBlanks(chopLimit);
        return Step::end;
    }

    // The digits of "\x…" or "\0…", as many as follow, into one UTF-16 code unit.
    Step numericEscape(int bitsPerDigit, int base)
    {
        if (m_at >= m_text.size()) {
            m_string += QChar(m_escaped);
            return Step::end;
        }
        const int digit = hexValue(uchar(m_text[m_at]));
        if (digit < 0 || digit >= base) {
            // The character that is no digit is not consumed; plain() reads it next, so "\x41g"
            // gives "Ag".
            m_string += QChar(m_escaped);
            return Step::plain;
        }
        // The cast keeps the low 16 bits: "\x12345" ends as 0x2345.
        m_escaped = char16_t((m_escaped << bitsPerDigit) + digit);
        ++m_at;
        return base == 16 ? Step::hexEscape : Step::octalEscape;
    }

    const QByteArrayView m_text;
    qsizetype m_at = 0;
    QString m_string;
    QStringList m_list;
    bool m_isList = false;
    bool m_inQuotes = false;
    bool m_quoted = false;
    // The code unit being built, carried from one digit's step to the next.
    char16_t m_escaped = 0;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// The keys of one section's lines, after the section's prefix.
void readSection(const QString &prefix, QByteArrayView text, QVariantMap &values)
{
    qsizetype at = 0;
    Line line;
    while (nextLine(text, at, line)) {
        // A line without '=' has no value and is ignored.
        if (line.equals == -1)
            continue;
        // Blanks around the key go here, while those of the value are left to ValueReader, which
        // knows which ones are quoted.
        const QByteArrayView key = text.sliced(line.start, line.equals - line.start).trimmed();
        const QByteArrayView value = text.sliced(line.equals + 1, line.start + line.length - line.equals - 1);
        const QString name = prefix + unescapedKey(key);
        // Only a line such as "=5" outside any named section has an empty name. A key that occurs
        // again replaces the earlier value.
        if (!name.isEmpty())
            values.insert(name, ValueReader(value).read());
    }
}

// ---- Values written ----

QByteArray streamedText(const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return bytes;
}

// The text that variantOf() reads back. Numbers and booleans carry no marker and so return as
// texts; types without a case of their own go through the data stream as "@Variant(…)".
QString textOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return u"@Invalid()"_s;
    case QMetaType::QByteArray:
        // One character per byte, so bytes past ASCII survive as characters up to U+00FF until
        // appendEscapedText() writes them as escapes.
        return "@ByteArray("_L1 + QLatin1StringView(value.toByteArray()) + u')';
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString text = value.toString();
        if (text.contains(QChar::Null))
            return "@String("_L1 + text + u')';
        // Doubling the '@' keeps a text such as "@home" from being read as a marker; variantOf()
        // removes it again.
        return text.startsWith(u'@') ? u'@' + text : text;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", rect.x(), rect.y(), rect.width(), rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QString::asprintf("@Size(%d %d)", size.width(), size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QString::asprintf("@Point(%d %d)", point.x(), point.y());
    }
    case QMetaType::QDateTime:
        // Stream version 5.6 here and 4.0 below have to match those that variantOf() reads these
        // markers with.
        return "@DateTime("_L1 + QLatin1StringView(streamedText(value, QDataStream::Qt_5_6)) + u')';
    default:
        return "@Variant("_L1 + QLatin1StringView(streamedText(value, QDataStream::Qt_4_0)) + u')';
    }
}

bool isHexDigit(char16_t c)
{
    return hexValue(c) >= 0;
}

// Control characters as escapes, quotes around a text with ';', ',' or '=' or with a blank at either
// end. The bytes of "@ByteArray(…)" and its kin stay bytes: past ASCII they are escapes, not UTF-8.
void appendEscapedText(const QString &text, QByteArray &out)
{
    // `out` already holds keys and earlier items, so the quotes and the blank test must refer to
    // this position.
    const qsizetype start = out.size();
    // A text that merely looks like one of these arrives with a doubled '@' from textOf() and is
    // therefore written as UTF-8.
    const bool asUtf8 = !(text.startsWith("@ByteArray("_L1) || text.startsWith("@Variant("_L1)
                          || text.startsWith("@DateTime("_L1));
    bool needsQuotes = false;
    // After a numeric escape a hex digit would be read as part of it.
    bool escapeHexDigit = false;
    // One encoder serves the whole text, since it keeps a high surrogate until the next call
    // brings the low one.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    out.reserve(start + text.size() * 3 / 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u';' || unit == u',' || unit == u'=')
            needsQuotes = true;
        if (escapeHexDigit && isHexDigit(unit)) {
            // U+0001 followed by 'a' is written "\x1\x61"; "\x1a" would be read as the single
            // character 0x1A. The flag stays set, because this too is a numeric escape.
            out += "\\x" + QByteArray::number(unit, 16);
            continue;
        }
        escapeHexDigit = false;
        // Searches only the escapes that are written, leaving out '?' and the single quote.
        const auto *const escape = std::find_if(letterEscapes, letterEscapes + writtenLetterEscapes,
                                                [unit](const LetterEscape &each) { return each.unit == unit; });
        if (escape != letterEscapes + writtenLetterEscapes) {
            out += '\\';
            out += escape->letter;
        } else if (unit <= 0x1F || (unit >= 0x7F && !asUtf8)) {
            out += unit == 0 ? QByteArray("\\0") : "\\x" + QByteArray::number(unit, 16);
            escapeHexDigit = true;
        } else if (asUtf8) {
            out += toUtf8(QStringView(&c, 1));
        } else {
            // Only printable ASCII is left here, so the cast loses nothing.
            out += char(unit);
        }
    }
    // The reader drops unquoted blanks at the ends. Looking for ' ' is enough, as a tab has become
    // "\t" by now.
    if (needsQuotes || (start < out.size() && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    // A value list of one item goes below as "@Variant(…)", since one item without a comma would
    // not read back as a list. A text list of one is written as its text and reads back as a text.
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        // An empty list is written as no value, which reads back as an empty list.
        if (items.isEmpty())
            out += "@Invalid()";
        for (qsizetype at = 0; at < items.size(); ++at) {
            // The blank after the comma is only for the eye; the reader skips it.
            if (at != 0)
                out += ", ";
            appendEscapedText(textOf(items[at]), out);
        }
        return;
    }
    appendEscapedText(textOf(value), out);
}

// An empty name means the keys without a section, which read() expects under "General" in any
// case.
QByteArray sectionHeader(const QString &name)
{
    QByteArray escaped;
    appendEscapedKey(name, escaped);
    if (escaped.isEmpty())
        return "[General]";
    // A section of that name would be read as the top level.
    if (escaped.compare("general", Qt::CaseInsensitive) == 0)
        return "[%General]";
    return '[' + escaped + ']';
}

} // namespace

// Gives each key as "section/key", or bare when it stands before the first header or under
// "[General]".
QVariantMap read(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    // Each section's lines, gathered first: a section named twice is one section.
    QMap<QString, QByteArray> sections;
    QString section;
    qsizetype sectionStart = 0;
    // Adds the lines from sectionStart to `end` to the current section, so it must run before
    // either variable moves on to the next one.
    const auto gather = [&](qsizetype end) {
        QByteArray &lines = sections[section];
        // The line break keeps the last line of an earlier part from joining the first line of
        // this one.
        if (!lines.isEmpty())
            lines += '\n';
        lines += text.sliced(sectionStart, end - sectionStart);
    };
    qsizetype at = 0;
    Line line;
    while (nextLine(text, at, line)) {
        const QByteArrayView lineText = text.sliced(line.start, line.length);
        if (!lineText.startsWith('['))
            continue;
        gather(line.start);
        const qsizetype close = lineText.indexOf(']');
        // Without a ']' the name runs to the end of the line; sliced(1) drops the '['.
        const QByteArrayView name = lineText.first(close < 0 ? lineText.size() : close).sliced(1).trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            section.clear();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
            section = QString::fromLatin1(name.sliced(1)) + u'/';
        else
            section = unescapedKey(name) + u'/';
        sectionStart = at;
    }
    // The last section has no header after it to close it.
    gather(text.size());

    QVariantMap stored;
    // Sections come in sorted order, the top level first. If "a\b=1" stands there and "b=2" under
    // "[a]", both are "a/b" and the value is 2.
    for (auto lines = sections.cbegin(); lines != sections.cend(); ++lines)
        readSection(lines.key(), lines.value(), stored);
    // A key is looked up by its form without empty parts: one stored as "/a" reads as "a" does.
    QVariantMap values;
    for (auto value = stored.cbegin(); value != stored.cend(); ++value)
        values.insert(value.key(), stored.value(normalisedKey(value.key())));
    return values;
}

// For "x" = 1 and "a/b" = "p,q" the text is "[General]", "x=1", a blank line, "[a]" and b="p,q",
// one to a line.
QByteArray written(const QVariantMap &values)
{
    QMap<QString, QVariantMap> sections;
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        const QString key = normalisedKey(value.key());
        // A key made of slashes alone names nothing and is left out.
        if (key.isEmpty())
            continue;
        // Only the first part becomes the section: "a/b/c" is written under "[a]" as "b\c". Keys
        // that are equal once normalised share one entry, and the later in map order wins.
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0)
            sections[QString()].insert(key, value.value());
        else
            sections[key.first(slash)].insert(key.sliced(slash + 1), value.value());
    }
    QByteArray text;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section != sections.cbegin())
            text += '\n';
        text += sectionHeader(section.key()) + '\n';
        for (auto value = section->cbegin(); value != section->cend(); ++value) {
            appendEscapedKey(value.key(), text);
            text += '=';
            appendValue(value.value(), text);
            text += '\n';
        }
    }
    return text;
}

} // namespace IniText

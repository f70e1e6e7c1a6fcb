#include "FFMetadataReader.h"

#include <cinttypes>
#include <cstdio>

namespace FFMetadataReader {

namespace {

// The byte reader of ffmpeg's I/O layer: a read past the end gives 0 and sets the end flag.
class Input
{
public:
    explicit Input(const QByteArray &bytes) : m_bytes(bytes) {}

    char next()
    {
        if (m_position >= m_bytes.size()) {
            m_ended = true;
            return '\0';
        }
        return m_bytes[m_position++];
    }
    void stepBack() { --m_position; }
    bool ended() const { return m_ended; }

private:
    const QByteArray &m_bytes;
    qsizetype m_position = 0;
    bool m_ended = false;
};

QByteArray cString(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

// One line, its escapes kept: a backslash keeps a following line end inside the line. The check looks
// at the byte before, escaped or not, which is how an escaped backslash at a line's end runs the line
// on.
QByteArray escapedLine(Input &input)
{
    QByteArray line;
    char previous = ' ';
    char c;
    for (;;) {
        c = input.next();
        if (previous != '\\' && (c == '\r' || c == '\n' || c == '\0'))
            break;
        line.append(c);
        previous = c;
    }
    if (c == '\r' && input.next() != '\n' && !input.ended())
        input.stepBack();
    return line;
}

// The next line that is not empty or a comment, as a C string.
QByteArray meaningfulLine(Input &input)
{
    QByteArray line;
    do
        line = cString(escapedLine(input));
    while (!input.ended() && (line.isEmpty() || line.startsWith(';') || line.startsWith('#')));
    return line;
}

// The chapter reader's fixed buffer of 256 bytes.
QByteArray shortLine(Input &input)
{
    const QByteArray line = meaningfulLine(input);
    return line.first(std::min<qsizetype>(line.size(), 255));
}

QByteArray unescaped(const QByteArray &escaped)
{
    QByteArray text;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\')
            ++i;
        // A backslash at the very end takes the terminator that follows it in ffmpeg's buffer.
        text.append(i < escaped.size() ? escaped[i] : '\0');
    }
    return cString(text);
}

void readTag(const QByteArray &line, Tags &tags)
{
    qsizetype position = 0;
    for (;;) {
        if (position >= line.size())
            return;
        if (line[position] == '=')
            break;
        if (line[position] == '\\')
            ++position;
        ++position;
    }
    set(tags, unescaped(line.first(position)), unescaped(line.sliced(position + 1)));
}

Chapter readChapter(Input &input, const QList<Chapter> &chapters)
{
    Chapter chapter;
    QByteArray line = shortLine(input);
    if (std::sscanf(line.constData(), "TIMEBASE=%d/%d", &chapter.timeBaseNumerator, &chapter.timeBaseDenominator))
        line = shortLine(input);
    int64_t start = 0;
    if (std::sscanf(line.constData(), "START=%" SCNd64, &start) <= 0) {
        start = !chapters.isEmpty() && chapters.last().end ? *chapters.last().end : 0;
    } else {
        line = shortLine(input);
    }
    chapter.start = start;
    int64_t end = 0;
    if (std::sscanf(line.constData(), "END=%" SCNd64, &end) > 0)
        chapter.end = end;
    return chapter;
}

} // namespace

void set(Tags &tags, const QByteArray &key, const QByteArray &value)
{
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) {
            tags.erase(it);
            break;
        }
    }
    tags.insert(key, value);
}

std::optional<Document> read(const QByteArray &text)
{
    if (!text.startsWith(";FFMETADATA"))
        return std::nullopt;
    Document document;
    Tags *current = &document.tags;
    Input input(text);
    while (!input.ended()) {
        const QByteArray line = meaningfulLine(input);
        if (line.startsWith("[STREAM]")) {
            document.streams.append(Tags());
            current = &document.streams.last();
        } else if (line.startsWith("[CHAPTER]")) {
            document.chapters.append(readChapter(input, document.chapters));
            current = &document.chapters.last().tags;
        } else {
            readTag(line, *current);
        }
    }
    return document;
}

} // namespace FFMetadataReader

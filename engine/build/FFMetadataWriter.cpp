/*
 * Turns a book's metadata and chapter durations into the text of an ffmetadata document and a few
 * extra mux arguments. document() and muxArguments() walk the same tags and markers and split them
 * by one test, fitsDocument(), so a value takes one route or the other; both need the same
 * metadata and chapters, or values get lost or doubled. The markers come from markers(), which
 * cleans the titles beforehand.
 */
#include "FFMetadataWriter.h"

#include "build/ChapterTimeline.h"
#include "model/TextRules.h"

#include <cmath>

namespace FFMetadataWriter {

namespace {

constexpr qsizetype descriptionLength = 255;

QString grouping(const QString &series, const std::optional<qint64> &number)
{
    // An empty series gives an empty value even when a number is set, so tags() drops the
    // grouping. Series "Sea" with number 3 gives "Sea #3".
    if (series.isEmpty() || !number)
        return series;
    return series + QStringLiteral(" #") + QString::number(*number);
}

qint64 milliseconds(double seconds)
{
    // Rounding the running sums, not the single durations, keeps errors from adding up and
    // neighbours touching: chapters of 1.2346 s and 2 s become 0 to 1235 and 1235 to 3235.
    return static_cast<qint64>(std::round(seconds * 1000));
}

// ffmpeg 5.1's reader takes an escaped backslash at the end of a line for an escaped line break and
// runs on into the next lines, losing them. Such a value goes to the mux as an argument instead.
bool fitsDocument(const QString &value)
{
    return !value.endsWith(QLatin1Char('\\'));
}

QString withoutNul(QString text)
{
    text.remove(QChar::Null);
    return text;
}

} // namespace

QString tagValue(const QString &text)
{
    // NUL goes first, so that white space it was hiding at either end is trimmed too.
    return normalizedLineBreaks(TextRules::trimWhiteSpace(withoutNul(text)).toString());
}

QString chapterTitle(const QString &title)
{
    // Removing NUL before the cut keeps it from using up bytes of the limit.
    return TextRules::truncatedToUtf8Bytes(withoutNul(title), maxChapterTitleBytes);
}

QList<ChapterMarker> markers(const QStringList &titles, const QList<double> &durations)
{
    QList<ChapterMarker> markers;
    const QList<ChapterTimeline::Entry> entries = ChapterTimeline::entries(durations);
    markers.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        markers.append(ChapterMarker{chapterTitle(titles[i]), milliseconds(entries[i].start), milliseconds(entries[i].end)});
    return markers;
}

QList<Tag> tags(const BookMetadata &metadata)
{
    const QString title = tagValue(metadata.title);
    const QString author = tagValue(metadata.author);
    const QString genre = tagValue(metadata.genre);
    const QString description = tagValue(metadata.description);
    // A missing year becomes an empty string, which the loop below drops; a genre that is blank
    // after trimming gets the default instead. The synopsis keeps the full text that the
    // description shortens.
    const QList<Tag> candidates{
        {QStringLiteral("title"), title},
        {QStringLiteral("album"), title},
        {QStringLiteral("artist"), author},
        {QStringLiteral("album_artist"), author},
        {QStringLiteral("composer"), tagValue(metadata.narrator)},
        {QStringLiteral("genre"), genre.isEmpty() ? BookMetadata::defaultGenre : genre},
        {QStringLiteral("date"), metadata.year ? QString::number(*metadata.year) : QString()},
        {QStringLiteral("copyright"), tagValue(metadata.copyright)},
        {QStringLiteral("description"), TextRules::leftGraphemes(description, descriptionLength)},
        {QStringLiteral("synopsis"), description},
        {QStringLiteral("grouping"), grouping(tagValue(metadata.series), metadata.seriesNumber)},
        {QStringLiteral("media_type"), QStringLiteral("2")},
        {QStringLiteral("track"), QStringLiteral("1/1")},
        {QStringLiteral("disc"), QStringLiteral("1/1")},
    };
    QList<Tag> tags;
    for (const Tag &tag : candidates) {
        if (!tag.second.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QString escape(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'=':
        case u';':
        case u'#':
        case u'\\':
            escaped.append(QLatin1Char('\\')).append(c);
            break;
        case u'\r':
            // Skips the line feed of a CR LF pair, so that the pair gives one escaped break and
            // not two.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            Q_FALLTHROUGH();
        case u'\n':
            escaped.append(QLatin1String("\\\n"));
            break;
        default:
            escaped.append(c);
        }
    }
    return escaped;
}

QString document(const BookMetadata &metadata, const QList<ChapterMarker> &chapters)
{
    QStringList lines{QStringLiteral(";FFMETADATA1")};
    for (const auto &[key, value] : tags(metadata)) {
        if (fitsDocument(value))
            lines.append(key + QLatin1Char('=') + escape(value));
    }
    for (const ChapterMarker &marker : chapters) {
        lines << QString() << QStringLiteral("[CHAPTER]") << QStringLiteral("TIMEBASE=1/1000")
              << QStringLiteral("START=") + QString::number(marker.start)
              << QStringLiteral("END=") + QString::number(marker.end);
        // Without a fitting title the chapter still has its section, which keeps its position
        // equal to the index muxArguments() uses.
        if (fitsDocument(marker.title))
            lines.append(QStringLiteral("title=") + escape(marker.title));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QStringList muxArguments(const BookMetadata &metadata, const QList<ChapterMarker> &chapters)
{
    QStringList arguments;
    for (const auto &[key, value] : tags(metadata)) {
        if (!fitsDocument(value))
            arguments << QStringLiteral("-metadata") << key + QLatin1Char('=') + value;
    }
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        // Arguments bypass escape(), which would have unified the line breaks, and chapterTitle()
        // leaves them alone, so the title is normalized here. Tag values already are, by
        // tagValue().
        if (!fitsDocument(chapters[i].title))
            arguments << QStringLiteral("-metadata:c:%1").arg(i)
                      << QStringLiteral("title=") + normalizedLineBreaks(chapters[i].title);
    }
    return arguments;
}

QString normalizedLineBreaks(const QString &text)
{
    QString normalized = text;
    // Pairs must go first: replacing single carriage returns before them would turn each CR LF
    // into two line feeds.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized;
}

} // namespace FFMetadataWriter

// The ffmetadata document over any book details and chapter titles, read back by a model of ffmpeg's
// reader together with the mux arguments that carry what the document cannot: the tags and chapters
// that come back are exactly those given, in the form the finished file gives them back (line breaks
// as line feeds, no NUL, which no C string can hold).
//
// The input is split at every byte 0xFE, which UTF-8 never uses: the title, author, narrator, series,
// genre, publisher, copyright, description, year and series number, then one field per chapter title.
#include "FFMetadataReader.h"
#include "FuzzSupport.h"

#include "build/FFMetadataWriter.h"

using FuzzSupport::check;
using FFMetadataReader::Tags;

namespace {

constexpr int mostChapters = 200;

QByteArray withoutNul(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace(QByteArrayView("\0", 1), QByteArrayView());
    return bytes;
}

BookMetadata metadataOf(const QList<QByteArray> &fields)
{
    const auto field = [&](qsizetype index) { return index < fields.size() ? QString::fromUtf8(fields[index]) : QString(); };
    const auto number = [&](qsizetype index) -> std::optional<qint64> {
        bool ok = false;
        const qint64 value = field(index).toLongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    };
    BookMetadata metadata;
    metadata.title = field(0);
    metadata.author = field(1);
    metadata.narrator = field(2);
    metadata.series = field(3);
    metadata.genre = field(4);
    metadata.publisher = field(5);
    metadata.copyright = field(6);
    metadata.description = field(7);
    metadata.year = number(8);
    metadata.seriesNumber = number(9);
    return metadata;
}

// The document read back, then the mux arguments applied to it, as ffmpeg applies them to its output.
FFMetadataReader::Document muxed(const QString &document, const QStringList &arguments)
{
    const std::optional<FFMetadataReader::Document> read = FFMetadataReader::read(document.toUtf8());
    check(read.has_value(), "the document starts as an ffmetadata document");
    FFMetadataReader::Document result = *read;
    check(arguments.size() % 2 == 0, "the mux arguments come in pairs");
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        // An argument reaches ffmpeg as a C string.
        const QByteArray assignment = arguments[i + 1].toUtf8().split('\0').first();
        const qsizetype equals = assignment.indexOf('=');
        check(equals > 0, "a mux argument assigns a key");
        const QByteArray key = assignment.first(equals);
        const QByteArray value = assignment.sliced(equals + 1);
        if (arguments[i] == QLatin1String("-metadata")) {
            FFMetadataReader::set(result.tags, key, value);
            continue;
        }
        check(arguments[i].startsWith(QLatin1String("-metadata:c:")), "a mux argument sets a tag or a chapter's tag");
        bool ok = false;
        const qsizetype chapter = arguments[i].sliced(12).toLongLong(&ok);
        check(ok && chapter >= 0 && chapter < result.chapters.size(), "a chapter argument names a chapter");
        FFMetadataReader::set(result.chapters[chapter].tags, key, value);
    }
    return result;
}

// A value whose NULs leave nothing may be written empty or left out, as the writer leaves out empty
// values.
bool sameTags(const Tags &read, const Tags &expected)
{
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (read.value(it.key()) != it.value())
            return false;
    }
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        if (!expected.contains(it.key()))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QList<QByteArray> fields = FuzzSupport::bytes(data, size).split(char(0xFE));
    const BookMetadata metadata = metadataOf(fields);
    QStringList titles;
    QList<double> durations;
    for (qsizetype i = 10; i < fields.size() && titles.size() < mostChapters; ++i) {
        titles.append(QString::fromUtf8(fields[i]));
        durations.append(double(fields[i].size() % 13) * 0.3337 + 0.0005 * double(i));
    }
    const QList<FFMetadataWriter::ChapterMarker> markers = FFMetadataWriter::markers(titles, durations);
    check(markers.size() == titles.size(), "one marker per duration");

    const FFMetadataReader::Document read = muxed(FFMetadataWriter::document(metadata, markers),
                                                   FFMetadataWriter::muxArguments(metadata, markers));
    Tags expected;
    for (const auto &[key, value] : FFMetadataWriter::tags(metadata))
        expected.insert(key.toUtf8(), withoutNul(value));
    check(sameTags(read.tags, expected), "the tags read back as given");
    check(read.streams.isEmpty(), "the document has no stream sections");
    check(read.chapters.size() == markers.size(), "each marker reads back as one chapter");
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const FFMetadataReader::Chapter &chapter = read.chapters[i];
        check(chapter.timeBaseNumerator == 1 && chapter.timeBaseDenominator == 1000, "chapters count milliseconds");
        check(chapter.start == markers[i].start && chapter.end == markers[i].end, "a chapter's times read back");
        check(i == 0 || markers[i].start == markers[i - 1].end, "each chapter starts where the one before ends");
        const Tags title{{"title", withoutNul(FFMetadataWriter::normalizedLineBreaks(markers[i].title))}};
        check(sameTags(chapter.tags, title), "a chapter's title reads back as given");
    }
    return 0;
}

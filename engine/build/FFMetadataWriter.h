#pragma once

#include "model/BookMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The book's tags and chapter marks as an ffmetadata (version 1) document for the final mux, plus
// the mux arguments for the few values that document form cannot carry.
namespace FFMetadataWriter {

// The mux stores a chapter title's length in 16 bits.
inline constexpr qsizetype maxChapterTitleBytes = 65535;

struct ChapterMarker
{
    // Not trimmed; in the form chapterTitle gives.
    QString title;
    // Milliseconds from the beginning of the book.
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const ChapterMarker &) const = default;
};

// Key and value of one global tag.
using Tag = std::pair<QString, QString>;

// A tag value as the finished file gives it back: trimmed, with line feeds only and without NUL,
// which would end the value early. The verifier expects the book's title and author in this form.
QString tagValue(const QString &text);

// A chapter title as the finished file gives it back: without NUL, and cut between whole characters
// to at most maxChapterTitleBytes of UTF-8.
QString chapterTitle(const QString &title);

// One marker per duration, titled by chapterTitle, at the cumulative times rounded to whole milliseconds. Needs at least
// as many titles as durations; the extra titles are ignored.
QList<ChapterMarker> markers(const QStringList &titles, const QList<double> &durations);

// The global tags in their fixed order, values in tagValue's form; empty ones left out.
QList<Tag> tags(const BookMetadata &metadata);

// Backslash before '=', ';', '#' and '\'; every line break as a backslash and a line feed.
QString escape(const QString &text);

// The whole document. A value that the format cannot carry has no line here; muxArguments gives it.
QString document(const BookMetadata &metadata, const QList<ChapterMarker> &chapters);

// The arguments that set, on the mux's output, the tags and chapter titles left out of the document.
QStringList muxArguments(const BookMetadata &metadata, const QList<ChapterMarker> &chapters);

// Carriage returns, alone or before a line feed, as line feeds: the form in which the finished
// file gives back every tag and chapter title.
QString normalizedLineBreaks(const QString &text);

} // namespace FFMetadataWriter

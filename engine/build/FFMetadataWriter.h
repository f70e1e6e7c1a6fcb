#pragma once

#include "model/BookMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The book's tags and chapter marks as an ffmetadata (version 1) document for the final mux, plus
// the mux arguments for the few values that document form cannot carry.
namespace FFMetadataWriter {

struct ChapterMarker
{
    // Unchanged, not trimmed.
    QString title;
    // Milliseconds from the beginning of the book.
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const ChapterMarker &) const = default;
};

// Key and value of one global tag.
using Tag = std::pair<QString, QString>;

// One marker per duration, at the cumulative times rounded to whole milliseconds. Needs at least
// as many titles as durations; the extra titles are ignored.
QList<ChapterMarker> markers(const QStringList &titles, const QList<double> &durations);

// The global tags in their fixed order, values trimmed and with line feeds only; empty ones left out.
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

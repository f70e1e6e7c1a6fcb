#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <optional>

// A model of how ffmpeg 5.1's ffmetadata demuxer reads a document, byte for byte, so that a fuzz
// target can read back what FFMetadataWriter writes: lines end at an unescaped line feed, carriage
// return or NUL (a line is then used as a C string, up to its first NUL); lines that are empty or start
// with ';' or '#' are skipped; "[CHAPTER]" and "[STREAM]" open sections; any other line is a tag cut at
// its first unescaped '=', with every backslash taking the next byte as it stands.
namespace FFMetadataReader {

// Keys match without regard to case, as in ffmpeg's dictionaries; a later tag replaces an earlier one.
using Tags = QMap<QByteArray, QByteArray>;

struct Chapter
{
    int timeBaseNumerator = 1;
    int timeBaseDenominator = 1000000000;
    qint64 start = 0;
    // No value where the chapter has no readable end; ffmpeg gives such a chapter an end only after
    // reading, from the chapters that follow it, which documents with an end line never need.
    std::optional<qint64> end;
    Tags tags;

    bool operator==(const Chapter &) const = default;
};

struct Document
{
    Tags tags;
    QList<Chapter> chapters;
    QList<Tags> streams;

    bool operator==(const Document &) const = default;
};

// No value when the text does not start as an ffmetadata document.
std::optional<Document> read(const QByteArray &text);

// Sets `key` in `tags` as ffmpeg's dictionary does: the first entry whose key matches without regard to
// case is replaced.
void set(Tags &tags, const QByteArray &key, const QByteArray &value);

} // namespace FFMetadataReader

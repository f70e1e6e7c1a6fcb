#pragma once

#include "model/BookMetadata.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <string>
#include <variant>

// Adds item tags that the mux does not write (series, series number, narrator, publisher) to a
// finished MPEG-4 file, in place: the items go to the end of moov/udta/meta/ilst and the four size
// fields grow. As moov must be the file's last atom, no other byte moves and every chunk offset stays
// valid.
namespace MP4AtomWriter {

class WriteError : public std::exception
{
public:
    enum class Kind { malformedFile, moovNotLast, tagListNotFound };

    explicit WriteError(Kind kind) noexcept : m_kind(kind) {}

    Kind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override;

    bool operator==(const WriteError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// A text (stored as UTF-8) or an integer (stored as 2 big-endian bytes).
using Value = std::variant<QString, qint64>;

struct Item
{
    // The four-character item type, such as "©nrt"; each character is stored as its low 8 bits.
    QString key;
    Value value;

    bool operator==(const Item &) const = default;
};

// The items for the book's series (with its number when that fits a 2-byte signed integer, 0 to
// 32767), narrator and publisher, each only when its text is not empty after trimming.
QList<Item> items(const BookMetadata &metadata);

// Appends `items` to the tag list of the MPEG-4 file `file`. An item whose type the list already
// holds takes the old item's place, so that adding the same items again changes nothing. Throws
// WriteError, or std::system_error for errors of the file; the file is then as it was.
void add(const QList<Item> &items, const QUrl &file);

// One item atom holding one "data" atom.
QByteArray encode(const Item &item);

QByteArray bigEndian(quint32 value);

// The bytes of a whole moov atom with `items` added to its tag list.
QByteArray insert(const QList<Item> &items, const QByteArray &moov);

} // namespace MP4AtomWriter

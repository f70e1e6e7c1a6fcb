#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <exception>
#include <initializer_list>
#include <optional>

class InPlaceFile;

// The atoms of an MPEG-4 file: headers with 32-bit, 64-bit and to-the-end sizes, the children of
// a range, paths down the tree, and the top-level walk of a file. Atom types are their four bytes as
// stored ("\xA9nam"). All atom integers are big-endian.
namespace MP4Atoms {

// An atom header that is cut short, smaller than itself or larger than what encloses it, or an atom
// that lacks a child it must hold.
class MalformedAtom : public std::exception
{
public:
    const char *what() const noexcept override { return "malformedAtom"; }
};

// A half-open range of byte positions.
struct Range
{
    qsizetype lower = 0;
    qsizetype upper = 0;

    qsizetype length() const { return upper - lower; }
    bool operator==(const Range &) const = default;
};

// One atom found in a buffer: its four type bytes, the position of its first header byte and the
// range of its payload after the header.
struct Atom
{
    QByteArray type;
    qsizetype start = 0;
    Range body;

    bool operator==(const Atom &) const = default;
};

// An atom header. `size` counts the whole atom, header included.
struct Header
{
    qint64 size = 0;
    QByteArray type;
    int headerLength = 8;

    bool operator==(const Header &) const = default;
};

// Where a top-level atom lies in its file.
struct Location
{
    qint64 offset = 0;
    qint64 size = 0;
    int headerLength = 8;

    bool operator==(const Location &) const = default;
};

enum class Occurrence { first, last };

// The header at the start of `bytes`, an atom that may take up to `room` bytes; nothing when the
// header is cut short, smaller than itself or larger than `room`.
std::optional<Header> parseHeader(QByteArrayView bytes, qint64 room);

// The header of the atom at `offset` of `file`, which must end at or before `limit`. Throws
// MalformedAtom when it does not, or when too few bytes are left for a header; errors of the file
// pass through.
Header readHeader(const InPlaceFile &file, qint64 offset, qint64 limit);

// The atoms laid one after another in `range` of `bytes`. The listing stops quietly at the first
// header that is cut short, too small or runs past the range.
QList<Atom> children(const QByteArray &bytes, Range range);

// The same for the atoms in `range` of `file`, told by their headers alone, at their positions in
// the file. Errors of the file pass through.
QList<Atom> children(const InPlaceFile &file, Range range);

// The first atom of exactly `type` in `range` of `bytes`.
std::optional<Atom> child(const QByteArray &bytes, QByteArrayView type, Range range);

// The atom reached by taking the first child of each type in turn, starting in `range`.
std::optional<Atom> path(const QByteArray &bytes, Range range, std::initializer_list<QByteArrayView> types);

// The "moov" atom among the file's top-level atoms (the first or the last one), or nothing. A
// top-level header that cannot be read throws as readHeader() does.
std::optional<Location> findMoov(const InPlaceFile &file, Occurrence which);

// The bytes of the atom at `location`; a file that ends early throws MalformedAtom.
QByteArray readAtom(const InPlaceFile &file, const Location &location);

// The big-endian unsigned integers at `position` of `bytes`; the caller checks the bounds.
quint32 read32(const QByteArray &bytes, qsizetype position);
quint64 read64(const QByteArray &bytes, qsizetype position);

} // namespace MP4Atoms

/*
 * Walks MPEG-4 atoms by reading a header and jumping ahead by its size. parseHeader() makes the
 * size checks for the walks over buffers and files alike: an accepted size covers at least its
 * header and stays within the room given, so each step moves forward and ends in range. At a bad
 * header the children() listings stop quietly, while readHeader() and findMoov() throw.
 */
#include "MP4Atoms.h"

#include "mp4/InPlaceFile.h"

#include <algorithm>
#include <limits>

namespace MP4Atoms {

namespace {

// Keeps a 64-bit size from turning negative when it is cast to qint64.
constexpr quint64 maximumSize = quint64(std::numeric_limits<qint64>::max());

quint32 read32(QByteArrayView bytes, qsizetype position)
{
    quint32 value = 0;
    // The cast to quint8 matters where char is signed: a byte such as A9 would otherwise extend
    // its sign over the bits already gathered. The bytes 00 00 01 10 give 272.
    for (qsizetype index = 0; index < 4; ++index)
        value = value << 8 | quint8(bytes[position + index]);
    return value;
}

} // namespace

quint32 read32(const QByteArray &bytes, qsizetype position)
{
    return read32(QByteArrayView(bytes), position);
}

quint64 read64(const QByteArray &bytes, qsizetype position)
{
    // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return quint64(read32(bytes, position)) << 32 | read32(bytes, position + 4);
}

std::optional<Header> parseHeader(QByteArrayView bytes, qint64 room)
{
    // `bytes` need hold only the header, while `room` is the space for the whole atom; both must
    // suffice.
    if (room < 8 || bytes.size() < 8)
        return std::nullopt;
    Header header{0, bytes.sliced(4, 4).toByteArray(), 8};
    const quint32 size32 = read32(bytes, 0);
    // A 32-bit size of 1 says that the real size follows the type as a 64-bit number, which makes
    // the header 16 bytes long.
    if (size32 == 1) {
        if (room < 16 || bytes.size() < 16)
            return std::nullopt;
        const quint64 size64 = quint64(read32(bytes, 8)) << 32 | read32(bytes, 12);
        if (size64 > maximumSize)
            return std::nullopt;
        header.size = qint64(size64);
        header.headerLength = 16;
    } else {
        // A size of 0 means the atom runs to the end of what encloses it.
        header.size = size32 == 0 ? room : size32;
    }
    // A size below the header's own length, such as 4, or 12 with a 64-bit header, would put the
    // body's end before its start; a 64-bit size of 0 would also keep a walk on the spot forever.
    if (header.size < header.headerLength || header.size > room)
        return std::nullopt;
    return header;
}

Header readHeader(const InPlaceFile &file, qint64 offset, qint64 limit)
{
    if (offset < 0 || limit - offset < 8)
        throw MalformedAtom();
    // Sixteen bytes cover the longest header. If the file gives fewer than the header needs,
    // parseHeader() refuses them.
    const QByteArray bytes = file.read(offset, std::min<qint64>(16, limit - offset));
    const std::optional<Header> header = parseHeader(bytes, limit - offset);
    if (!header)
        throw MalformedAtom();
    return *header;
}

QList<Atom> children(const QByteArray &bytes, Range range)
{
    QList<Atom> atoms;
    qsizetype position = std::max<qsizetype>(range.lower, 0);
    const qsizetype upper = std::min(range.upper, bytes.size());
    while (position < upper) {
        const QByteArrayView rest = QByteArrayView(bytes).sliced(position, std::min<qsizetype>(16, upper - position));
        const std::optional<Header> header = parseHeader(rest, upper - position);
        // Leftover bytes too few for a header also end the list here. Callers can notice by
        // comparing the last body's end with the range's.
        if (!header)
            break;
        atoms.append(Atom{header->type, position, Range{position + header->headerLength, position + qsizetype(header->size)}});
        position += qsizetype(header->size);
    }
    return atoms;
}

QList<Atom> children(const InPlaceFile &file, Range range)
{
    QList<Atom> atoms;
    qsizetype position = std::max<qsizetype>(range.lower, 0);
    const qsizetype upper = std::min<qsizetype>(range.upper, file.length());
    while (upper - position >= 8) {
        // At most 16 bytes are read for each atom, so large payloads are skipped without being
        // loaded.
        const std::optional<Header> header = parseHeader(file.read(position, std::min<qint64>(16, upper - position)), upper - position);
        if (!header)
            break;
        atoms.append(Atom{header->type, position, Range{position + header->headerLength, position + qsizetype(header->size)}});
        position += qsizetype(header->size);
    }
    return atoms;
}

std::optional<Atom> child(const QByteArray &bytes, QByteArrayView type, Range range)
{
    for (const Atom &atom : children(bytes, range)) {
        if (atom.type == type)
            return atom;
    }
    return std::nullopt;
}

std::optional<Atom> path(const QByteArray &bytes, Range range, std::initializer_list<QByteArrayView> types)
{
    std::optional<Atom> found;
    for (const QByteArrayView type : types) {
        // The search never goes back: if the first atom of a type lacks the next one, a later atom
        // of that type is not tried. An empty list of types finds nothing.
        found = child(bytes, type, found ? found->body : range);
        if (!found)
            return std::nullopt;
    }
    return found;
}

std::optional<Location> findMoov(const InPlaceFile &file, Occurrence which)
{
    std::optional<Location> found;
    const qint64 end = file.length();
    qint64 position = 0;
    // Fewer than 8 bytes at the end of the file are passed over without an error.
    while (end - position >= 8) {
        const Header header = readHeader(file, position, end);
        if (header.type == "moov") {
            found = Location{position, header.size, header.headerLength};
            // When the last moov is wanted, the walk goes on to the end and a later match replaces
            // an earlier one, so a bad header after moov still throws.
            if (which == Occurrence::first)
                break;
        }
        position += header.size;
    }
    return found;
}

QByteArray readAtom(const InPlaceFile &file, const Location &location)
{
    QByteArray bytes = file.read(location.offset, location.size);
    if (bytes.size() != location.size)
        throw MalformedAtom();
    return bytes;
}

} // namespace MP4Atoms

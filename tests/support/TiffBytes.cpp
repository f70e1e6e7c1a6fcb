/*
 * Writes a TIFF file in memory from a QImage. The pixels are first cut into chunks, strips or
 * tiles, and the tags are gathered in a map; then the offsets are worked out from the sizes of
 * everything in front of them, and last the bytes are appended in that same order. The sizing pass
 * and the writing pass must agree on which values fit inside an entry, or every later offset would
 * be wrong.
 */
#include "TiffBytes.h"

#include <QtEndian>

#include <algorithm>
#include <map>
#include <vector>

namespace TiffBytes {

namespace {

constexpr int stripRows = 4;
constexpr int tileSide = 16;

enum Type : quint16 { shortType = 3, longType = 4 };

// One directory entry without its tag, which is the map's key. Values are held as 32 bits and
// narrowed to `type` only when written.
struct Entry
{
    quint16 type;
    std::vector<quint32> values;
};

// Reads `area` row by row, with its right and bottom edges included as QRect has them. Points
// outside the image give zeros, which fills edge tiles up to their full size.
QByteArray samplesOf(const QImage &image, int samples, QRect area)
{
    QByteArray bytes;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.valid(x, y) ? image.pixel(x, y) : 0;
            if (samples == 1) {
                bytes.append(char(qGray(pixel)));
                continue;
            }
            bytes.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
            if (samples == 4)
                bytes.append(char(qAlpha(pixel)));
        }
    }
    return bytes;
}

QByteArray deflated(const QByteArray &bytes)
{
    // qCompress puts the length before the zlib stream that TIFF's deflate expects.
    return qCompress(bytes).mid(4);
}

// `size` must be 2 or 4; with 2, only the low 16 bits are kept.
void appendNumber(QByteArray &bytes, quint32 value, int size)
{
    char buffer[4];
    if (size == 2)
        qToLittleEndian(quint16(value), buffer);
    else
        qToLittleEndian(value, buffer);
    bytes.append(buffer, size);
}

} // namespace

QByteArray encoded(const QImage &image, int samples, Layout layout, QSize claimed)
{
    const QSize size = claimed.isValid() ? claimed : image.size();
    std::vector<QByteArray> chunks;
    std::map<quint16, Entry> entries;
    // The last strip is shorter when the height does not divide evenly: 10 rows in strips of 4
    // give 4, 4 and 2.
    const auto whole = [&](int rows) {
        for (int top = 0; top < image.height(); top += rows)
            chunks.push_back(samplesOf(image, samples, QRect(0, top, image.width(), std::min(rows, image.height() - top))));
    };
    switch (layout) {
    case Layout::strips:
        whole(stripRows);
        entries[278] = {longType, {stripRows}};
        break;
    case Layout::oneStrip:
    case Layout::oneDeflatedStrip:
        whole(image.height());
        // Rows per strip follow the claimed height, so the file still declares a single strip when
        // the claim differs from the image.
        entries[278] = {longType, {quint32(size.height())}};
        if (layout == Layout::oneDeflatedStrip)
            chunks.front() = deflated(chunks.front());
        break;
    case Layout::deflatedTiles:
        // Every tile is cut at full size, also past the edge: a 40 × 20 image gives 3 columns and
        // 2 rows, six tiles.
        for (int top = 0; top < image.height(); top += tileSide)
            for (int left = 0; left < image.width(); left += tileSide)
                chunks.push_back(deflated(samplesOf(image, samples, QRect(left, top, tileSide, tileSide))));
        entries[322] = {longType, {tileSide}};
        entries[323] = {longType, {tileSide}};
        break;
    }
    const bool tiled = layout == Layout::deflatedTiles;
    entries[256] = {longType, {quint32(size.width())}};
    entries[257] = {longType, {quint32(size.height())}};
    // One depth for each sample, so RGB has three values, 6 bytes, which do not fit in the entry.
    entries[258] = {shortType, std::vector<quint32>(size_t(samples), 8)};
    const bool deflate = layout == Layout::oneDeflatedStrip || layout == Layout::deflatedTiles;
    entries[259] = {shortType, {deflate ? 8u : 1u}};
    entries[262] = {shortType, {samples == 1 ? 1u : 2u}};
    entries[277] = {shortType, {quint32(samples)}};
    entries[284] = {shortType, {1}};
    if (samples == 4)
        entries[338] = {shortType, {2}};
    std::vector<quint32> counts;
    for (const QByteArray &chunk : chunks)
        counts.push_back(quint32(chunk.size()));
    entries[tiled ? 325 : 279] = {longType, counts};
    // Zeros hold the places of the offsets: their number is needed to size the directory before
    // the offsets themselves are known.
    entries[tiled ? 324 : 273] = {longType, std::vector<quint32>(chunks.size(), 0)};

    // Header, directory, then each entry's values that do not fit in it, then the chunks.
    const quint32 directoryAt = 8;
    // A 2-byte count, 12 bytes an entry and a 4-byte link: ten entries take 126 bytes, so outside
    // values begin at 134.
    const quint32 directorySize = 2 + quint32(entries.size()) * 12 + 4;
    quint32 valuesAt = directoryAt + directorySize;
    quint32 external = 0;
    for (const auto &[tag, entry] : entries) {
        const quint32 length = quint32(entry.values.size()) * (entry.type == shortType ? 2 : 4);
        if (length > 4)
            external += length;
    }
    quint32 chunkAt = valuesAt + external;
    std::vector<quint32> &offsets = entries[tiled ? 324 : 273].values;
    for (size_t index = 0; index < chunks.size(); ++index) {
        offsets[index] = chunkAt;
        chunkAt += quint32(chunks[index].size());
    }

    QByteArray bytes("II*\0", 4);
    appendNumber(bytes, directoryAt, 4);
    appendNumber(bytes, quint32(entries.size()), 2);
    QByteArray outside;
    // The map yields tags in ascending order, as TIFF requires of a directory.
    for (const auto &[tag, entry] : entries) {
        const int width = entry.type == shortType ? 2 : 4;
        appendNumber(bytes, tag, 2);
        appendNumber(bytes, entry.type, 2);
        appendNumber(bytes, quint32(entry.values.size()), 4);
        QByteArray values;
        for (const quint32 value : entry.values)
            appendNumber(values, value, width);
        if (values.size() > 4) {
            // `outside` holds the values moved out so far, so its size is this entry's distance
            // from valuesAt.
            appendNumber(bytes, valuesAt + quint32(outside.size()), 4);
            outside.append(values);
        } else {
            // Short values are left-aligned in the 4-byte field: a single 16-bit 1 becomes 01 00
            // 00 00.
            bytes.append(values.leftJustified(4, '\0'));
        }
    }
    // A link of zero says that no further directory follows.
    appendNumber(bytes, 0, 4);
    bytes.append(outside);
    for (const QByteArray &chunk : chunks)
        bytes.append(chunk);
    return bytes;
}

} // namespace TiffBytes

/*
 * Works out from a classic TIFF's header and first directory how much one strip or tile takes,
 * both decoded and stored. TiffLayout::read checks that the directory lies within the data before
 * it builds a Directory, which then looks up tags in either byte order. Missing tags fall back to
 * defaults, but a missing width or height gives no layout. The pixel format is settled first, as
 * the row size needed for tiles and strips depends on it.
 */
#include "TiffLayout.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

enum Tag : quint16 {
    imageWidth = 256,
    imageLength = 257,
    bitsPerSample = 258,
    compression = 259,
    samplesPerPixel = 277,
    rowsPerStrip = 278,
    stripByteCounts = 279,
    planarConfiguration = 284,
    tileWidth = 322,
    tileLength = 323,
    tileByteCounts = 325,
};

enum Type : quint16 { byteType = 1, shortType = 3, longType = 4 };

constexpr int headerBytes = 8;
constexpr int entryBytes = 12;
constexpr quint16 noCompression = 1;
constexpr quint16 separatePlanes = 2;
// libtiff reads a single uncompressed strip as if it were cut into strips of about this many bytes.
constexpr qint64 choppedStripBytes = 8192;

// Keeps a reference to the data, which must outlive it. The caller must have checked that all the
// entries lie within the data, as the lookups don't check that again.
class Directory
{
public:
    Directory(const QByteArray &data, bool bigEndian, qint64 offset, int entries)
        : m_data(data), m_bigEndian(bigEndian), m_offset(offset), m_entries(entries)
    {
    }

    // The entry's values, none when it is missing, of another type or points past the file.
    std::vector<quint64> values(quint16 tag) const
    {
        for (int index = 0; index < m_entries; ++index) {
            const qint64 entry = m_offset + 2 + qint64(index) * entryBytes;
            if (number(entry, 2) == tag)
                return valuesAt(entry);
        }
        return {};
    }

    // Gives the first value where the entry holds several, and `missing` where values() finds
    // none.
    quint64 value(quint16 tag, quint64 missing) const
    {
        const std::vector<quint64> all = values(tag);
        return all.empty() ? missing : all.front();
    }

private:
    // Reads without a bounds check, so each caller must know that `at` and the bytes after it are
    // in range.
    quint64 number(qint64 at, int size) const
    {
        const auto *bytes = reinterpret_cast<const uchar *>(m_data.constData() + at);
        switch (size) {
        case 1:
            return bytes[0];
        case 2:
            return m_bigEndian ? qFromBigEndian<quint16>(bytes) : qFromLittleEndian<quint16>(bytes);
        default:
            return m_bigEndian ? qFromBigEndian<quint32>(bytes) : qFromLittleEndian<quint32>(bytes);
        }
    }

    // An entry holds the tag at 0, the type at 2, the count at 4 and the values or their offset at
    // 8. Two shorts take 4 bytes and are read in place; three take 6 and are read at the offset.
    std::vector<quint64> valuesAt(qint64 entry) const
    {
        int size = 0;
        switch (number(entry + 2, 2)) {
        case byteType:
            size = 1;
            break;
        case shortType:
            size = 2;
            break;
        case longType:
            size = 4;
            break;
        default:
            return {};
        }
        const qint64 count = qint64(number(entry + 4, 4));
        // Values that fit in four bytes sit in the entry itself.
        const qint64 start = count * size <= 4 ? entry + 8 : qint64(number(entry + 8, 4));
        // Dividing the bytes left bounds the count before the vector is allocated. A start past
        // the end leaves a quotient of zero or less, which any positive count exceeds.
        if (count <= 0 || count > (m_data.size() - start) / size)
            return {};
        std::vector<quint64> found(static_cast<size_t>(count));
        for (qint64 index = 0; index < count; ++index)
            found[size_t(index)] = number(start + index * size, size);
        return found;
    }

    const QByteArray &m_data;
    bool m_bigEndian;
    qint64 m_offset;
    int m_entries;
};

qint64 largest(const std::vector<quint64> &values)
{
    return values.empty() ? 0 : qint64(std::min<quint64>(*std::max_element(values.begin(), values.end()), INT64_MAX));
}

// Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
qint64 bytesOf(qint64 pixels, qint64 bits)
{
    return (pixels * bits + 7) / 8;
}

} // namespace

bool TiffLayout::isTiff(const QByteArray &data)
{
    // The literals carry their length, so the zero bytes inside the signatures are compared too.
    return data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*"))
        || data.startsWith(QByteArrayLiteral("II+\0")) || data.startsWith(QByteArrayLiteral("MM\0+"));
}

std::optional<TiffLayout> TiffLayout::read(const QByteArray &data)
{
    if (data.size() < headerBytes)
        return std::nullopt;
    const bool bigEndian = data.startsWith(QByteArrayLiteral("MM\0*"));
    // A BigTIFF passes isTiff() but ends here, as its directory has another layout.
    if (!bigEndian && !data.startsWith(QByteArrayLiteral("II*\0")))
        return std::nullopt;
    const auto *header = reinterpret_cast<const uchar *>(data.constData());
    const qint64 offset = bigEndian ? qFromBigEndian<quint32>(header + 4) : qFromLittleEndian<quint32>(header + 4);
    // Leaves room for the two-byte entry count read next.
    if (offset < headerBytes || offset > data.size() - 2)
        return std::nullopt;
    const auto *at = header + offset;
    const int entries = bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
    // Keeps every entry that Directory will visit within the data.
    if (entries > (data.size() - offset - 2) / entryBytes)
        return std::nullopt;
    const Directory directory(data, bigEndian, offset, entries);

    TiffLayout layout;
    const quint64 width = directory.value(imageWidth, 0);
    const quint64 height = directory.value(imageLength, 0);
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    layout.width = int(width);
    layout.height = int(height);
    const std::vector<quint64> bits = directory.values(bitsPerSample);
    // A missing tag makes largest() give 0, which the clamp raises to 1 bit. Three samples of 8
    // bits make 24 bits a pixel.
    const qint64 sampleBits = std::clamp<qint64>(largest(bits), 1, 64);
    const qint64 samples = std::clamp<qint64>(qint64(directory.value(samplesPerPixel, 1)), 1, 64);
    layout.bitsPerPixel = int(sampleBits * samples);
    const bool separate = directory.value(planarConfiguration, 1) == separatePlanes;
    // A row of one plane where the samples lie in planes of their own, of all samples otherwise.
    const auto rowBytes = [&](qint64 pixels) {
        // Separate planes are rounded up one by one: 10 pixels of three 1-bit samples take 3 * 2 =
        // 6 bytes, but 4 when packed together.
        return separate ? samples * bytesOf(pixels, sampleBits) : bytesOf(pixels, layout.bitsPerPixel);
    };

    const qint64 tileSide = qint64(directory.value(tileWidth, 0));
    const qint64 tileRows = qint64(directory.value(tileLength, 0));
    // Both sides must be given; otherwise the image is taken as cut into strips.
    layout.tiled = tileSide > 0 && tileRows > 0;
    std::vector<quint64> stored;
    if (layout.tiled) {
        layout.largestDecodedChunk = std::min<qint64>(tileRows, INT_MAX) * rowBytes(std::min<qint64>(tileSide, INT_MAX));
        stored = directory.values(tileByteCounts);
    } else {
        stored = directory.values(stripByteCounts);
        // Without the tag the whole image is one strip, and a larger value is cut to the height.
        qint64 rows = std::min<qint64>(qint64(directory.value(rowsPerStrip, height)), qint64(height));
        const bool oneUncompressedStrip = stored.size() == 1 && !separate
            && directory.value(compression, noCompression) == noCompression;
        // At 3000 bytes a row, 8192 / 3000 gives 2 rows, so 6000 bytes are held; a row longer than
        // 8192 bytes still counts as one.
        if (oneUncompressedStrip)
            rows = std::min(rows, std::max<qint64>(1, choppedStripBytes / std::max<qint64>(1, rowBytes(width))));
        layout.largestDecodedChunk = std::max<qint64>(rows, 1) * rowBytes(qint64(width));
        if (oneUncompressedStrip) {
            // Uncompressed rows are as large stored as decoded, so the cut strip's size serves for
            // both.
            layout.largestStoredChunk = std::min<qint64>(layout.largestDecodedChunk, data.size());
            return layout;
        }
    }
    // Without counts libtiff guesses them, from the file at most.
    layout.largestStoredChunk = stored.empty() ? data.size() : std::min<qint64>(largest(stored), data.size());
    return layout;
}

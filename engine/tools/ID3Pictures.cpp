#include "ID3Pictures.h"

#include "mp4/InPlaceFile.h"

#include <QtEndian>

namespace ID3Pictures {

namespace {

constexpr qint64 headerLength = 10;
// ffmpeg gives up on a frame larger than this, and on the rest of its tag.
constexpr quint32 largestFrame = 1u << 28;
// A file of more chunks than this is no WAV or AIFF file a player reads.
constexpr int mostChunks = 4096;

quint32 bigEndian(QByteArrayView bytes, qsizetype at, int length)
{
    quint32 value = 0;
    for (int k = 0; k < length; ++k)
        value = value << 8 | quint8(bytes[at + k]);
    return value;
}

// Seven bits of each byte.
quint32 syncsafe(quint32 value)
{
    return (value & 0x7F) | (value >> 8 & 0x7F) << 7 | (value >> 16 & 0x7F) << 14 | (value >> 24 & 0x7F) << 21;
}

// What ffmpeg takes for the start of a frame: four upper-case letters or digits, or padding.
bool looksLikeFrame(const InPlaceFile &file, qint64 at)
{
    const QByteArray id = file.read(at, 4);
    if (id.size() < 4)
        return false;
    if (id == QByteArray(4, '\0'))
        return true;
    for (const char c : id) {
        if ((c < 'A' || c > 'Z') && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

struct Header
{
    int version = 0;
    quint8 flags = 0;
    qint64 length = 0;
};

std::optional<Header> tagHeader(QByteArrayView bytes)
{
    if (bytes.size() < headerLength || !bytes.startsWith("ID3") || quint8(bytes[3]) == 0xFF || quint8(bytes[4]) == 0xFF)
        return std::nullopt;
    if ((quint8(bytes[6]) | quint8(bytes[7]) | quint8(bytes[8]) | quint8(bytes[9])) & 0x80)
        return std::nullopt;
    return Header{quint8(bytes[3]), quint8(bytes[5]), qint64(syncsafe(bigEndian(bytes, 6, 4)))};
}

// The frame size ffmpeg takes for a version 2.4 frame at `at` with `raw` in its size field and
// `left` bytes of the tag left: some writers store plain sizes where the version asks for 7 bits a
// byte, so when both could be meant, the one that a frame follows wins. Nothing where ffmpeg stops.
std::optional<quint32> version4Size(const InPlaceFile &file, qint64 at, quint32 raw, qint64 left)
{
    if (raw <= 0x7F)
        return raw;
    if (raw >= left)
        return syncsafe(raw);
    if (looksLikeFrame(file, at + headerLength + syncsafe(raw)))
        return syncsafe(raw);
    if (looksLikeFrame(file, at + headerLength + raw))
        return raw;
    return std::nullopt;
}

// The pictures of the frames of one tag whose frames start at `at` and take `length` bytes.
void frames(const InPlaceFile &file, const Header &tag, qint64 at, qint64 length, CoverlessPlan &plan)
{
    const bool v34 = tag.version == 3 || tag.version == 4;
    if ((tag.version == 2 && (tag.flags & 0x40)) || (!v34 && tag.version != 2))
        return;
    if (v34 && (tag.flags & 0x40)) {
        // An extended header, whose size counts itself in version 2.4 only.
        const QByteArray size = file.read(at, 4);
        if (size.size() < 4)
            return;
        const qint64 extended = qint64(syncsafe(bigEndian(size, 0, 4))) - (tag.version == 4 ? 4 : 0);
        if (extended < 0)
            return;
        at += 4 + extended;
        length -= extended + 4;
    }
    const int frameHeader = v34 ? 10 : 6;
    while (length >= frameHeader) {
        const QByteArray header = file.read(at, frameHeader);
        if (header.size() < frameHeader)
            return;
        quint32 size = 0;
        if (!v34) {
            size = bigEndian(header, 3, 3);
        } else if (tag.version == 3) {
            size = bigEndian(header, 4, 4);
        } else if (const std::optional<quint32> found = version4Size(file, at, bigEndian(header, 4, 4), length)) {
            size = *found;
        } else {
            return;
        }
        if (size > largestFrame)
            return;
        length -= frameHeader + size;
        if (length < 0)
            return;
        const QByteArrayView id = QByteArrayView(header).first(v34 ? 4 : 3);
        if (size == 0) {
            at += frameHeader;
            continue;
        }
        if (id == (v34 ? "APIC" : "PIC"))
            plan.leaveOut(at, v34 ? "XPIC" : "XPC", at + frameHeader, at + frameHeader + size);
        else if (id[0] == '\0')
            return;
        at += frameHeader + size;
    }
}

struct Chunks
{
    bool littleEndian = true;
    qint64 first = 12;
};

// A RIFF (WAV) or FORM (AIFF) file's chunks: an identifier and a size each, padded to even lengths.
std::optional<Chunks> chunkLayout(QByteArrayView head)
{
    if (head.size() < 12)
        return std::nullopt;
    const QByteArrayView kind = head.sliced(8, 4);
    if (head.startsWith("RIFF") && kind == "WAVE")
        return Chunks{true, 12};
    if (head.startsWith("RIFX") && kind == "WAVE")
        return Chunks{false, 12};
    if (head.startsWith("FORM") && (kind == "AIFF" || kind == "AIFC"))
        return Chunks{false, 12};
    return std::nullopt;
}

} // namespace

Tags plan(const InPlaceFile &file, qint64 offset)
{
    Tags tags{{}, offset};
    for (;;) {
        const std::optional<Header> header = tagHeader(file.read(tags.end, headerLength));
        if (!header)
            return tags;
        frames(file, *header, tags.end + headerLength, header->length, tags.plan);
        // A version 2.4 tag may end with a footer as long as its header.
        tags.end += headerLength + header->length + (header->version == 4 && (header->flags & 0x10) ? headerLength : 0);
    }
}

CoverlessPlan planChunks(const InPlaceFile &file)
{
    CoverlessPlan found;
    const std::optional<Chunks> layout = chunkLayout(file.read(0, 12));
    if (!layout)
        return found;
    qint64 at = layout->first;
    for (int count = 0; count < mostChunks && file.length() - at >= 8; ++count) {
        const QByteArray header = file.read(at, 8);
        const quint32 size = layout->littleEndian ? qFromLittleEndian<quint32>(header.constData() + 4)
                                                  : qFromBigEndian<quint32>(header.constData() + 4);
        const QByteArrayView id = QByteArrayView(header).first(4);
        if (id == "ID3 " || id == "id3 ")
            found.append(plan(file, at + 8).plan);
        at += 8 + qint64(size) + (size & 1);
    }
    return found;
}

} // namespace ID3Pictures

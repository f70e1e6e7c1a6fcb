#include "OggPictures.h"

#include "mp4/InPlaceFile.h"

#include <QtEndian>
#include <algorithm>
#include <array>

namespace OggPictures {

namespace {

constexpr qint64 pageHeaderLength = 27;
constexpr quint8 continued = 0x01;
constexpr quint8 firstPage = 0x02;
constexpr quint8 lastPage = 0x04;
constexpr int mostSegments = 255;
// A comment packet's pages are walked one by one; no packet ffmpeg reads spans more.
constexpr int mostPages = 1 << 17;
// What a copy keeps of a comment packet besides its pictures; a packet of more is left as it is.
constexpr qint64 largestKept = 16 << 20;
// The bytes after a packet's last comment that a copy keeps; more is no padding.
constexpr qint64 largestTail = 64 << 10;

const QByteArray pictureKeys[] = {QByteArrayLiteral("METADATA_BLOCK_PICTURE="), QByteArrayLiteral("COVERART=")};

// Where each codec keeps its comments: the bytes ahead of them in the comment packet, and whether a
// framing byte ends the packet, which ffmpeg leaves out of the comments.
struct Codec
{
    QByteArray magic;
    qint64 prefix = 0;
    bool framed = false;
    // FLAC's comment packet is a metadata block whose header holds its length.
    bool blockHeader = false;
};

const std::array<Codec, 4> codecs{{
    {QByteArray("\x01vorbis", 7), 7, true, false},
    {QByteArrayLiteral("OpusHead"), 8, false, false},
    {QByteArray("\x7F" "FLAC", 5), 4, false, true},
    {QByteArrayLiteral("Speex   "), 0, false, false},
}};

struct Page
{
    qint64 offset = 0;
    quint8 flags = 0;
    quint64 granule = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    QByteArray lacing;

    qint64 body() const { return offset + pageHeaderLength + lacing.size(); }
    qint64 bodyLength(int from = 0, int to = mostSegments) const
    {
        qint64 length = 0;
        for (int k = from; k < std::min<int>(to, int(lacing.size())); ++k)
            length += quint8(lacing[k]);
        return length;
    }
    qint64 end() const { return body() + bodyLength(); }
};

std::optional<Page> pageAt(const InPlaceFile &file, qint64 at)
{
    const QByteArray header = file.read(at, pageHeaderLength);
    if (header.size() < pageHeaderLength || !header.startsWith("OggS") || header[4] != 0)
        return std::nullopt;
    Page page{at, quint8(header[5]), qFromLittleEndian<quint64>(header.constData() + 6),
              qFromLittleEndian<quint32>(header.constData() + 14), qFromLittleEndian<quint32>(header.constData() + 18),
              file.read(at + pageHeaderLength, quint8(header[26]))};
    if (page.lacing.size() != quint8(header[26]) || page.end() > file.length())
        return std::nullopt;
    return page;
}

// A packet as it lies in the file: a run of bytes on each of the pages it spans.
struct Packet
{
    struct Piece
    {
        qint64 at = 0;
        qint64 length = 0;
    };

    QList<Piece> pieces;
    // Where each page it spans lies, and the first and the last of them whole.
    QList<std::pair<qint64, qint64>> pages;
    Page first;
    Page last;
    // The first page's segment it starts with, and the last page's segment after its end.
    int firstSegment = 0;
    int endSegment = 0;
    qint64 length = 0;
    bool complete = false;

    // Its bytes [from, from + count), as far as it holds them.
    QByteArray read(const InPlaceFile &file, qint64 from, qint64 count) const
    {
        QByteArray bytes;
        qint64 start = 0;
        for (const Piece &piece : pieces) {
            const qint64 lower = std::max(from, start);
            const qint64 upper = std::min(from + count, start + piece.length);
            if (upper > lower)
                bytes += file.read(piece.at + lower - start, upper - lower);
            start += piece.length;
        }
        return bytes;
    }
};

struct Stream
{
    quint32 serial = 0;
    const Codec *codec = nullptr;
    int packets = 0;
    Packet comment;
    bool done = false;
};

// Follows the stream's packets over one of its pages, gathering the second: its comments.
void follow(Stream &stream, const Page &page)
{
    qint64 at = page.body();
    for (int k = 0; k < page.lacing.size() && !stream.done; ++k) {
        const int segment = quint8(page.lacing[k]);
        if (stream.packets == 1) {
            Packet &comment = stream.comment;
            if (comment.pages.isEmpty() || comment.pages.last().first != page.offset) {
                if (comment.pages.isEmpty()) {
                    comment.firstSegment = k;
                    comment.first = page;
                }
                comment.pages.append({page.offset, page.end()});
                comment.pieces.append({at, 0});
            }
            comment.pieces.last().length += segment;
            comment.length += segment;
            if (segment < mostSegments) {
                comment.complete = true;
                comment.endSegment = k + 1;
                comment.last = page;
                stream.done = true;
            }
        }
        at += segment;
        if (segment < mostSegments)
            ++stream.packets;
    }
}

QList<Stream> streamsAt(const InPlaceFile &file, qint64 offset)
{
    QList<Stream> streams;
    qint64 at = offset;
    for (int count = 0; count < mostPages; ++count) {
        const std::optional<Page> page = pageAt(file, at);
        if (!page)
            break;
        auto stream = std::find_if(streams.begin(), streams.end(), [&](const Stream &s) { return s.serial == page->serial; });
        if ((page->flags & firstPage) && stream == streams.end()) {
            const QByteArray magic = file.read(page->body(), 8);
            const auto codec = std::find_if(codecs.begin(), codecs.end(), [&](const Codec &c) { return magic.startsWith(c.magic); });
            streams.append(Stream{page->serial, codec == codecs.end() ? nullptr : &*codec, 0, {}, codec == codecs.end()});
            stream = streams.end() - 1;
        } else if (streams.isEmpty()) {
            break;
        }
        if (stream != streams.end() && !stream->done)
            follow(*stream, *page);
        if (std::all_of(streams.begin(), streams.end(), [](const Stream &s) { return s.done; }))
            break;
        at = page->end();
    }
    return streams;
}

// A comment packet's comments as ffmpeg reads them: a vendor string, a count, then each comment
// after its length, as long as they fit.
struct Comments
{
    struct Comment
    {
        qint64 at = 0;
        qint64 length = 0;
        bool picture = false;
    };

    qint64 vendorLength = 0;
    QList<Comment> comments;
    // Where the bytes after the last comment read begin.
    qint64 tail = 0;
};

std::optional<Comments> commentsOf(const InPlaceFile &file, const Packet &packet, const Codec &codec)
{
    const qint64 end = packet.length - (codec.framed ? 1 : 0);
    qint64 at = codec.prefix;
    if (end - at < 8)
        return std::nullopt;
    const auto number = [&](qint64 from) { return qFromLittleEndian<quint32>(packet.read(file, from, 4).constData()); };
    Comments found;
    found.vendorLength = number(at);
    if (found.vendorLength > end - at - 8)
        return std::nullopt;
    at += 4 + found.vendorLength;
    quint32 count = number(at);
    at += 4;
    for (; end - at >= 4 && count > 0; --count) {
        const qint64 length = qint32(number(at));
        if (length < 0 || end - at - 4 < length)
            break;
        const QByteArray key = packet.read(file, at + 4, std::min<qint64>(length, 23)).toUpper();
        const bool picture = std::any_of(std::begin(pictureKeys), std::end(pictureKeys),
                                         [&](const QByteArray &k) { return key.startsWith(k); });
        found.comments.append({at, length, picture});
        at += 4 + length;
    }
    found.tail = at;
    return found;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The comment packet without its pictures; nothing when what it keeps is too large to rewrite.
std::optional<QByteArray> withoutPictures(const InPlaceFile &file, const Packet &packet, const Codec &codec,
                                          const Comments &comments)
{
    qint64 kept = codec.prefix + 8 + comments.vendorLength;
    quint32 count = 0;
    for (const Comments::Comment &comment : comments.comments) {
        if (!comment.picture) {
            kept += 4 + comment.length;
            ++count;
        }
    }
    if (kept > largestKept)
        return std::nullopt;
    QByteArray bytes = packet.read(file, 0, codec.prefix + 4 + comments.vendorLength) + littleEndian32(count);
    for (const Comments::Comment &comment : comments.comments) {
        if (!comment.picture)
            bytes += packet.read(file, comment.at, 4 + comment.length);
    }
    const qint64 tail = packet.length - comments.tail;
    if (tail <= largestTail)
        bytes += packet.read(file, comments.tail, tail);
    else if (codec.framed)
        bytes += char(1);
    if (codec.blockHeader) {
        const quint32 length = quint32(bytes.size() - 4);
        bytes[1] = char(length >> 16 & 0xFF);
        bytes[2] = char(length >> 8 & 0xFF);
        bytes[3] = char(length & 0xFF);
    }
    return bytes;
}

QByteArray pageBytes(quint8 flags, quint64 granule, quint32 serial, quint32 sequence, const QByteArray &lacing,
                     const QByteArray &body)
{
    QByteArray page(pageHeaderLength, '\0');
    std::copy_n("OggS", 4, page.data());
    page[5] = char(flags);
    qToLittleEndian(granule, page.data() + 6);
    qToLittleEndian(serial, page.data() + 14);
    qToLittleEndian(sequence, page.data() + 18);
    page[26] = char(lacing.size());
    page += lacing + body;
    qToLittleEndian(checksum(page), page.data() + 22);
    return page;
}

// The pages that take the place of the comment packet's: the segments of other packets that shared
// its first and last pages, around the packet's new segments.
QByteArray pagesAround(const InPlaceFile &file, const Packet &packet, const QByteArray &replacement)
{
    const Page &first = packet.first;
    const Page &last = packet.last;
    const qint64 lastEnd = last.body() + last.bodyLength(0, packet.endSegment);
    QByteArray lacing = first.lacing.first(packet.firstSegment);
    lacing += QByteArray(replacement.size() / mostSegments, char(mostSegments));
    lacing += char(replacement.size() % mostSegments);
    lacing += last.lacing.sliced(packet.endSegment);
    const QByteArray body = file.read(first.body(), first.bodyLength(0, packet.firstSegment)) + replacement
        + file.read(lastEnd, last.end() - lastEnd);

    QByteArray pages;
    qint64 at = 0;
    for (qsizetype from = 0; from < lacing.size(); from += mostSegments) {
        const QByteArray segments = lacing.mid(from, mostSegments);
        const bool ending = from + mostSegments >= lacing.size();
        quint8 flags = from == 0 ? first.flags & (continued | firstPage) : (quint8(lacing[from - 1]) == mostSegments ? continued : 0);
        if (ending)
            flags |= last.flags & lastPage;
        const bool packetEnds = std::any_of(segments.begin(), segments.end(), [](char s) { return quint8(s) < mostSegments; });
        const quint64 granule = !packetEnds ? ~quint64(0) : ending ? last.granule : 0;
        qint64 length = 0;
        for (const char s : segments)
            length += quint8(s);
        pages += pageBytes(flags, granule, first.serial, first.sequence + quint32(from / mostSegments), segments,
                           body.mid(at, length));
        at += length;
    }
    return pages;
}

} // namespace

quint32 checksum(QByteArrayView page)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entries[i] = r;
        }
        return entries;
    }();
    quint32 crc = 0;
    for (const char byte : page)
        crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(byte)) & 0xFF];
    return crc;
}

CoverlessPlan plan(const InPlaceFile &file, qint64 offset)
{
    std::vector<CoverlessPlan::Edit> edits;
    CoverlessPlan found;
    for (const Stream &stream : streamsAt(file, offset)) {
        if (!stream.codec || !stream.comment.complete)
            continue;
        const std::optional<Comments> comments = commentsOf(file, stream.comment, *stream.codec);
        if (!comments)
            continue;
        qint64 pictures = 0;
        for (const Comments::Comment &comment : comments->comments)
            pictures += comment.picture ? comment.length : 0;
        const std::optional<QByteArray> replacement =
            pictures > 0 ? withoutPictures(file, stream.comment, *stream.codec, *comments) : std::nullopt;
        if (!replacement)
            continue;
        const QList<std::pair<qint64, qint64>> &pages = stream.comment.pages;
        edits.push_back({pages.first().first, pages.first().second, pagesAround(file, stream.comment, *replacement), false});
        for (qsizetype k = 1; k < pages.size(); ++k)
            edits.push_back({pages[k].first, pages[k].second, {}, false});
        found.pictureBytes += pictures;
        found.picture = true;
    }
    std::sort(edits.begin(), edits.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    for (CoverlessPlan::Edit &edit : edits)
        found.add(std::move(edit));
    return found;
}

} // namespace OggPictures

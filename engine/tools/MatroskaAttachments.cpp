#include "MatroskaAttachments.h"

#include "mp4/InPlaceFile.h"
#include "tools/EbmlNumber.h"

#include <QSet>
#include <algorithm>
#include <array>

namespace MatroskaAttachments {

namespace {

constexpr quint32 ebmlId = 0x1A45DFA3;
constexpr quint32 segmentId = 0x18538067;
constexpr quint32 seekHeadId = 0x114D9B74;
constexpr quint32 seekId = 0x4DBB;
constexpr quint32 seekIdId = 0x53AB;
constexpr quint32 seekPositionId = 0x53AC;
constexpr quint32 clusterId = 0x1F43B675;
constexpr quint32 attachmentsId = 0x1941A469;
constexpr quint32 attachedFileId = 0x61A7;
constexpr quint32 fileMimeTypeId = 0x4660;
constexpr quint8 voidId = 0xEC;
// A void element's header: its one-byte identifier and a size of eight bytes, which spans any length.
constexpr qint64 voidHeaderLength = 9;
// Bounds on what a file may make the walk read: level-one elements before the first cluster, seek
// entries and attached files.
constexpr int mostElements = 4096;

// The types of attachment ffmpeg shows as an attached picture.
constexpr std::array<QLatin1StringView, 4> pictureTypes{QLatin1StringView("image/gif"), QLatin1StringView("image/jpeg"),
                                                        QLatin1StringView("image/png"), QLatin1StringView("image/tiff")};

struct Element
{
    quint32 id = 0;
    qint64 start = 0;
    qint64 data = 0;
    // Nothing for an element of unknown size, which runs to the end of what encloses it.
    std::optional<qint64> size;

    qint64 end(qint64 enclosing) const { return size ? data + *size : enclosing; }
};

// The element at `at`, which must end by `limit`.
std::optional<Element> elementAt(const InPlaceFile &file, qint64 at, qint64 limit)
{
    const QByteArray header = file.read(at, 12);
    const std::optional<EbmlNumber> id = EbmlNumber::at(header, 0, true, 4);
    const std::optional<EbmlNumber> size = id ? EbmlNumber::at(header, id->length, false, 8) : std::nullopt;
    if (!size)
        return std::nullopt;
    Element element{quint32(id->value), at, at + id->length + size->length, std::nullopt};
    if (!size->allOnes) {
        if (size->value > quint64(limit - element.data))
            return std::nullopt;
        element.size = qint64(size->value);
    }
    return element;
}

// The elements laid one after another in [start, end), up to the first that cannot be read.
QList<Element> children(const InPlaceFile &file, qint64 start, qint64 end)
{
    QList<Element> found;
    for (qint64 at = start; at < end && found.size() < mostElements;) {
        const std::optional<Element> element = elementAt(file, at, end);
        if (!element)
            break;
        found.append(*element);
        if (!element->size)
            break;
        at = element->end(end);
    }
    return found;
}

quint64 unsignedValue(const InPlaceFile &file, const Element &element)
{
    quint64 value = 0;
    for (const char byte : file.read(element.data, std::min<qint64>(element.size.value_or(0), 8)))
        value = value << 8 | quint8(byte);
    return value;
}

// Where the seek entries of the seek head `head` place attachments and further seek heads, in the
// segment whose data starts at `segment`.
void seekEntries(const InPlaceFile &file, const Element &head, qint64 segment, QList<qint64> &attachments,
                 QList<qint64> &heads)
{
    for (const Element &seek : children(file, head.data, head.end(file.length()))) {
        if (seek.id != seekId || !seek.size)
            continue;
        std::optional<quint32> id;
        std::optional<qint64> position;
        for (const Element &field : children(file, seek.data, seek.end(file.length()))) {
            if (field.id == seekIdId && field.size)
                id = quint32(unsignedValue(file, field));
            else if (field.id == seekPositionId && field.size)
                position = qint64(std::min<quint64>(unsignedValue(file, field), quint64(file.length())));
        }
        if (id == attachmentsId && position)
            attachments.append(segment + *position);
        else if (id == seekHeadId && position)
            heads.append(segment + *position);
    }
}

bool holdsPicture(const InPlaceFile &file, const Element &attachments, qint64 limit)
{
    for (const Element &attached : children(file, attachments.data, attachments.end(limit))) {
        if (attached.id != attachedFileId)
            continue;
        for (const Element &field : children(file, attached.data, attached.end(limit))) {
            if (field.id != fileMimeTypeId || !field.size || *field.size > 256)
                continue;
            const QString type = QString::fromLatin1(file.read(field.data, *field.size));
            if (std::any_of(pictureTypes.begin(), pictureTypes.end(),
                            [&](QLatin1StringView picture) { return type.startsWith(picture); }))
                return true;
        }
    }
    return false;
}

} // namespace

CoverlessPlan plan(const InPlaceFile &file, qint64 offset)
{
    CoverlessPlan found;
    const std::optional<Element> ebml = elementAt(file, offset, file.length());
    if (!ebml || ebml->id != ebmlId || !ebml->size)
        return found;
    const std::optional<Element> segment = elementAt(file, ebml->end(file.length()), file.length());
    if (!segment || segment->id != segmentId)
        return found;
    const qint64 segmentEnd = segment->end(file.length());

    // The level-one elements before the first cluster, which ffmpeg reads in turn, then those its
    // seek heads place.
    QList<qint64> attachments;
    QList<qint64> heads;
    for (const Element &element : children(file, segment->data, segmentEnd)) {
        if (element.id == clusterId)
            break;
        if (element.id == attachmentsId)
            attachments.append(element.start);
        else if (element.id == seekHeadId)
            seekEntries(file, element, segment->data, attachments, heads);
    }
    QSet<qint64> visited;
    for (qsizetype k = 0; k < heads.size() && k < mostElements; ++k) {
        const std::optional<Element> head = visited.contains(heads[k]) ? std::nullopt : elementAt(file, heads[k], segmentEnd);
        visited.insert(heads[k]);
        if (head && head->id == seekHeadId)
            seekEntries(file, *head, segment->data, attachments, heads);
    }

    std::sort(attachments.begin(), attachments.end());
    attachments.erase(std::unique(attachments.begin(), attachments.end()), attachments.end());
    qint64 covered = 0;
    for (const qint64 at : attachments) {
        const std::optional<Element> element = at < covered ? std::nullopt : elementAt(file, at, segmentEnd);
        if (!element || element->id != attachmentsId)
            continue;
        const qint64 end = element->end(segmentEnd);
        if (end - at < voidHeaderLength)
            continue;
        QByteArray header(voidHeaderLength, '\0');
        header[0] = char(voidId);
        // A size of eight bytes: its marker bit, then the length of the rest.
        const quint64 size = quint64(end - at - voidHeaderLength);
        header[1] = 0x01;
        for (int k = 0; k < 7; ++k)
            header[2 + k] = char(size >> (8 * (6 - k)) & 0xFF);
        found.leaveOut(at, header, at + voidHeaderLength, end, holdsPicture(file, *element, segmentEnd));
        covered = end;
    }
    return found;
}

} // namespace MatroskaAttachments

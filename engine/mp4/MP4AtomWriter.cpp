/*
 * Patches metadata items into the moov atom of a finished MPEG-4 file. items() turns book metadata
 * into items; add() finds the last moov, reads it whole, has insert() build the changed copy in
 * memory, and only then writes and commits it. Each WriteError is thrown before the first write,
 * so a refused file is left untouched. Positions inside moov count from its own first byte, not
 * from the start of the file.
 */
#include "MP4AtomWriter.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"
#include "model/TextRules.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>

using MP4Atoms::Atom;
using MP4Atoms::Range;

namespace MP4AtomWriter {

namespace {

// The largest value a 32-bit size field can hold. Sizes are checked against it before they are
// cast to quint32, which would otherwise wrap silently.
constexpr qint64 maximumAtomSize = std::numeric_limits<quint32>::max();

// The numbers encode() writes right after the "data" header to tell how the payload is to be read.
enum class ValueType : quint32 { text = 1, integer = 21 };

QByteArray keyBytes(const QString &key)
{
    // Code points are counted, not UTF-8 bytes: "©" takes two bytes in UTF-8 but must be stored as
    // the single byte A9, so "©nrt" becomes A9 6E 72 74.
    const QList<uint> scalars = key.toUcs4();
    if (scalars.size() != 4)
        throw std::invalid_argument("MP4AtomWriter: an item type has four characters");
    QByteArray bytes;
    for (const uint scalar : scalars)
        bytes.append(char(scalar & 0xFF));
    return bytes;
}

// The last top-level moov; every fault of the walk counts as a malformed file.
MP4Atoms::Location lastMoov(const InPlaceFile &file)
{
    std::optional<MP4Atoms::Location> moov;
    try {
        moov = MP4Atoms::findMoov(file, MP4Atoms::Occurrence::last);
    } catch (const MP4Atoms::MalformedAtom &) {
        throw WriteError(WriteError::Kind::malformedFile);
    } catch (const std::system_error &) {
        throw WriteError(WriteError::Kind::malformedFile);
    }
    if (!moov)
        throw WriteError(WriteError::Kind::malformedFile);
    return *moov;
}

// Returns ilst and fills `enclosing` with the four atoms whose sizes must change with it,
// outermost first. The 8 skips moov's own header, so the bytes must start with a plain 8-byte one;
// add() checks this.
Atom tagList(const QByteArray &moov, QList<Atom> &enclosing)
{
    // path() returns only the last atom it reaches, so udta is looked up by itself. Both lookups
    // take the first udta, which makes this the one that holds `meta`.
    const std::optional<Atom> udta = MP4Atoms::child(moov, "udta", Range{8, moov.size()});
    const std::optional<Atom> meta = MP4Atoms::path(moov, Range{8, moov.size()}, {"udta", "meta"});
    if (!udta || !meta)
        throw WriteError(WriteError::Kind::tagListNotFound);
    // meta is a full box: a version byte and three flag bytes come before its children.
    if (meta->body.length() < 4)
        throw WriteError(WriteError::Kind::malformedFile);
    const std::optional<Atom> ilst =
        MP4Atoms::child(moov, "ilst", Range{meta->body.lower + 4, meta->body.upper});
    if (!ilst)
        throw WriteError(WriteError::Kind::tagListNotFound);
    enclosing = {Atom{QByteArrayLiteral("moov"), 0, Range{8, moov.size()}}, *udta, *meta, *ilst};
    return *ilst;
}

// The tag list's items. Bytes that no whole item covers, and an item of size 0, which runs to the
// end of the list and would take in the items added after it, would hide those items from readers,
// and each later call would add its items again.
QList<Atom> wholeItems(const QByteArray &moov, const Atom &ilst)
{
    const QList<Atom> items = MP4Atoms::children(moov, ilst.body);
    // children() stops without an error at a header it cannot accept, so the end of the last item
    // is compared with the end of the list. An empty list is covered only if its body is empty.
    const qsizetype covered = items.isEmpty() ? ilst.body.lower : items.last().body.upper;
    if (covered != ilst.body.upper)
        throw WriteError(WriteError::Kind::malformedFile);
    // Only the last item can have size 0, as such an item takes up all the bytes that remain.
    if (!items.isEmpty() && MP4Atoms::read32(moov, items.last().start) == 0)
        throw WriteError(WriteError::Kind::malformedFile);
    return items;
}

// The tag list's body without the items whose types `replaced` holds.
QByteArray keptItems(const QByteArray &moov, const Atom &ilst, const QList<QByteArray> &replaced)
{
    QByteArray body = moov.sliced(ilst.body.lower, ilst.body.length());
    const QList<Atom> items = wholeItems(moov, ilst);
    // Removing from the back keeps the positions of earlier items valid. Item positions count from
    // moov's start, so the list's start is subtracted: with a body at 100, an item at 130 is cut
    // at index 30.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (replaced.contains(item->type))
            body.remove(item->start - ilst.body.lower, item->body.upper - item->start);
    }
    return body;
}

} // namespace

const char *WriteError::what() const noexcept
{
    switch (m_kind) {
    case Kind::malformedFile:
        return "malformedFile";
    case Kind::moovNotLast:
        return "moovNotLast";
    case Kind::tagListNotFound:
        return "tagListNotFound";
    }
    return "WriteError";
}

QList<Item> items(const BookMetadata &metadata)
{
    const auto trimmed = [](const QString &text) { return TextRules::trimWhiteSpace(text).toString(); };
    QList<Item> items;
    const QString series = trimmed(metadata.series);
    if (!series.isEmpty()) {
        items.append(Item{QStringLiteral("\u00A9mvn"), series});
        // The number is stored as a 2-byte signed integer.
        const std::optional<qint64> number = metadata.seriesNumber;
        // 32768 would set the sign bit of the 2-byte field and read back as -32768. A number out
        // of range is left out while the series name stays.
        if (number && *number >= 0 && *number < 32768)
            items.append(Item{QStringLiteral("\u00A9mvi"), *number});
    }
    const std::pair<QString, QString> texts[] = {{QStringLiteral("\u00A9nrt"), trimmed(metadata.narrator)},
                                                 {QStringLiteral("\u00A9pub"), trimmed(metadata.publisher)}};
    for (const auto &[key, text] : texts) {
        if (!text.isEmpty())
            items.append(Item{key, text});
    }
    return items;
}

QByteArray bigEndian(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
    return QByteArray(bytes, 4);
}

// The layout is the item header (8 bytes), the "data" header (8), the value type (4), four zero
// bytes and the payload. The text "Ann" gives a data size of 16 + 3 = 19 and an item size of 27.
QByteArray encode(const Item &item)
{
    QByteArray payload;
    ValueType type = ValueType::text;
    if (const auto *text = std::get_if<QString>(&item.value)) {
        payload = text->toUtf8();
    } else {
        const qint64 integer = std::get<qint64>(item.value);
        // Dropping the two upper bytes leaves the 2-byte form: 7 becomes 00 00 00 07, then 00 07.
        payload = bigEndian(quint32(integer & 0xFFFF)).sliced(2);
        type = ValueType::integer;
    }
    // The 24 bytes are all that surrounds the payload, so both size fields below fit into 32 bits.
    if (payload.size() > maximumAtomSize - 24)
        throw std::length_error("MP4AtomWriter: item value too long");
    const QByteArray data = bigEndian(quint32(16 + payload.size())) + QByteArrayLiteral("data")
        + bigEndian(quint32(type)) + bigEndian(0) + payload;
    return bigEndian(quint32(8 + data.size())) + keyBytes(item.key) + data;
}

QByteArray insert(const QList<Item> &items, const QByteArray &moov)
{
    QList<Atom> enclosing;
    const Atom ilst = tagList(moov, enclosing);
    // Only plain 32-bit size fields that match their contents can be grown in place.
    for (const Atom &atom : enclosing) {
        // The first test refuses 64-bit headers, whose bodies start 16 bytes in; the second
        // refuses a size of 0, which means "to the end" and must not be replaced by a sum.
        if (atom.body.lower != atom.start + 8 || MP4Atoms::read32(moov, atom.start) != atom.body.length() + 8)
            throw WriteError(WriteError::Kind::malformedFile);
    }
    QByteArray blob;
    QList<QByteArray> keys;
    for (const Item &item : items) {
        blob += encode(item);
        keys.append(keyBytes(item.key));
    }
    // Old items of the given types are dropped and the new ones go to the end in the order given,
    // so a second call with the same items yields the same bytes.
    const QByteArray itemList = keptItems(moov, ilst, keys) + blob;
    // Negative when the new items take less room than those they replace.
    const qint64 growth = itemList.size() - ilst.body.length();
    QByteArray updated = moov.first(ilst.body.lower) + itemList + moov.sliced(ilst.body.upper);
    // All four size fields lie before the list's body, so their old positions still hold in
    // `updated`, and each atom changes by the same amount.
    for (const Atom &atom : enclosing) {
        const qint64 size = atom.body.length() + 8 + growth;
        if (size > maximumAtomSize)
            throw WriteError(WriteError::Kind::malformedFile);
        updated.replace(atom.start, 4, bigEndian(quint32(size)));
    }
    return updated;
}

void add(const QList<Item> &items, const QUrl &file)
{
    if (items.isEmpty())
        return;
    InPlaceFile patched(file, InPlaceFile::Mode::update);
    const MP4Atoms::Location moov = lastMoov(patched);
    // With moov at the end, a change in its length moves nothing behind it. InPlaceFile::replace()
    // also accepts a change of length only at the end of the file.
    if (moov.offset + moov.size != patched.length())
        throw WriteError(WriteError::Kind::moovNotLast);
    if (moov.headerLength != 8 || moov.size > maximumAtomSize)
        throw WriteError(WriteError::Kind::malformedFile);
    QByteArray bytes;
    try {
        bytes = MP4Atoms::readAtom(patched, moov);
    } catch (const MP4Atoms::MalformedAtom &) {
        throw WriteError(WriteError::Kind::malformedFile);
    }
    const QByteArray updated = insert(items, bytes);
    // Adding items that are already there ends here, without a write or a sync.
    if (updated == bytes)
        return;
    // A failed write throws from replace(), so commit() runs only after a complete one. It must
    // come last, as it closes the file.
    patched.replace(moov.offset, bytes, updated);
    patched.commit();
}

} // namespace MP4AtomWriter

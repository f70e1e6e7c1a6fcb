// The item patch over any file: a refused file is left byte for byte as it was, a patched file takes
// the same items again without change, and reading the patched file back finds each item once, after
// the items it kept, with no byte before the moov moved.
#include "FuzzSupport.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4AtomWriter.h"
#include "mp4/MP4Atoms.h"

#include <system_error>

using namespace MP4AtomWriter;
using MP4Atoms::Atom;
using MP4Atoms::Range;
using FuzzSupport::check;

namespace {

const QList<Item> &bookItems()
{
    static const QList<Item> items{
        {QStringLiteral("\u00A9mvn"), QStringLiteral("Saga = ; # \\ \u00E9")},
        {QStringLiteral("\u00A9mvi"), qint64(3)},
        {QStringLiteral("\u00A9nrt"), QStringLiteral("Nora")},
        {QStringLiteral("\u00A9pub"), QString()},
    };
    return items;
}

QByteArray typeBytes(const QByteArray &bytes, const Atom &atom)
{
    return bytes.sliced(atom.start + 4, 4);
}

// The tag list of a whole moov, through the same path the writer takes.
std::optional<Atom> tagList(const QByteArray &moov)
{
    using MP4Atoms::child;
    const std::optional<Atom> udta = child(moov, "udta", Range{8, moov.size()});
    const std::optional<Atom> meta = udta ? child(moov, "meta", udta->body) : std::nullopt;
    if (!meta || meta->body.length() < 4)
        return std::nullopt;
    return child(moov, "ilst", Range{meta->body.lower + 4, meta->body.upper});
}

// The items of `before` that the patch keeps, then the patch's items, each once and as encoded.
void checkItems(const QByteArray &before, const QByteArray &after, const QList<Item> &items)
{
    const std::optional<Atom> oldList = tagList(before);
    const std::optional<Atom> newList = tagList(after);
    check(oldList && newList, "the patched moov keeps its tag list");
    QList<QByteArray> keys;
    QByteArray added;
    for (const Item &item : items) {
        const QByteArray encoded = encode(item);
        keys.append(encoded.sliced(4, 4));
        added += encoded;
    }
    QByteArray kept;
    for (const Atom &atom : MP4Atoms::children(before, oldList->body)) {
        if (!keys.contains(typeBytes(before, atom)))
            kept += before.sliced(atom.start, atom.body.upper - atom.start);
    }
    QByteArray listed;
    for (const Atom &atom : MP4Atoms::children(after, newList->body))
        listed += after.sliced(atom.start, atom.body.upper - atom.start);
    check(listed == kept + added, "reading the tag list back gives the kept items, then each new item once");
}

void checkInsert(const QByteArray &input)
{
    QByteArray once;
    try {
        once = insert(bookItems(), input);
    } catch (const WriteError &) {
        return;
    }
    check(insert(bookItems(), once) == once, "inserting the same items twice gives the bytes of once");
    checkItems(input, once, bookItems());
}

void checkAdd(const QByteArray &input)
{
    const FuzzSupport::MemoryFile file(input);
    try {
        add(bookItems(), file.url());
    } catch (const WriteError &) {
        check(file.contents() == input, "a refused file stays byte-identical");
        return;
    } catch (const std::system_error &) {
        check(file.contents() == input, "a refused file stays byte-identical");
        return;
    }
    const QByteArray once = file.contents();
    std::optional<MP4Atoms::Location> moov;
    {
        const InPlaceFile opened(file.url(), InPlaceFile::Mode::read);
        moov = MP4Atoms::findMoov(opened, MP4Atoms::Occurrence::last);
    }
    check(moov && moov->offset + moov->size == once.size(), "the patched file ends with its moov");
    check(once.first(moov->offset) == input.first(moov->offset), "no byte before the moov moves");
    if (once != input)
        checkItems(input.sliced(moov->offset), once.sliced(moov->offset), bookItems());

    try {
        add(bookItems(), file.url());
    } catch (const std::exception &) {
        FuzzSupport::violated("a patched file takes the same items again");
    }
    check(file.contents() == once, "adding the same items twice gives the bytes of once");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    checkInsert(input);
    checkAdd(input);
    return 0;
}

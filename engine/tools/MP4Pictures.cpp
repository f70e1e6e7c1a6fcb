#include "MP4Pictures.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"

namespace MP4Pictures {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::Range;

// Item lists lie a few levels down; a file nested deeper is no file a player reads.
constexpr int deepest = 6;

// A "meta" atom is a full box in MPEG-4 files and a plain one in QuickTime files: its version and
// flags are four zero bytes, where a child would begin with its size.
Range metaChildren(const InPlaceFile &file, const Atom &meta)
{
    if (meta.body.length() >= 4 && file.read(meta.body.lower, 4) == QByteArray(4, '\0'))
        return Range{meta.body.lower + 4, meta.body.upper};
    return meta.body;
}

void collect(const InPlaceFile &file, Range range, int depth, CoverlessPlan &plan)
{
    if (depth > deepest)
        return;
    for (const Atom &atom : MP4Atoms::children(file, range)) {
        if (atom.type == "moov" || atom.type == "trak" || atom.type == "udta") {
            collect(file, atom.body, depth + 1, plan);
        } else if (atom.type == "meta") {
            collect(file, metaChildren(file, atom), depth + 1, plan);
        } else if (atom.type == "ilst") {
            for (const Atom &item : MP4Atoms::children(file, atom.body)) {
                if (item.type == "covr")
                    plan.leaveOut(item.start + 4, "free", item.body.lower, item.body.upper);
            }
        }
    }
}

} // namespace

CoverlessPlan plan(const InPlaceFile &file)
{
    CoverlessPlan found;
    collect(file, Range{0, file.length()}, 0, found);
    return found;
}

} // namespace MP4Pictures

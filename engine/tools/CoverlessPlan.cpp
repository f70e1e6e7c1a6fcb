/*
 * Collects a copy's edits in file order, merging neighbours of the same kind, and totals the bytes
 * they leave out.
 */
#include "CoverlessPlan.h"

void CoverlessPlan::add(Edit edit)
{
    if (!edits.empty()) {
        Edit &last = edits.back();
        // Replacements [0, 10) and [10, 14) become one edit [0, 14) with their bytes joined; a
        // hole never merges with a replacement.
        if (last.end == edit.start && last.hole == edit.hole) {
            last.end = edit.end;
            last.bytes += edit.bytes;
            return;
        }
    }
    edits.push_back(std::move(edit));
}

void CoverlessPlan::leaveOut(qint64 header, const QByteArray &skipped, qint64 contents, qint64 end, bool isPicture)
{
    add(Edit{header, header + skipped.size(), skipped, false});
    if (end > contents)
        add(Edit{contents, end, {}, true});
    pictureBytes += end - contents;
    picture = picture || isPicture;
}

void CoverlessPlan::append(const CoverlessPlan &other)
{
    for (const Edit &edit : other.edits)
        add(edit);
    pictureBytes += other.pictureBytes;
    picture = picture || other.picture;
}

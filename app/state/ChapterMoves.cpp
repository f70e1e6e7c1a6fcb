/*
 * Works out reorderings from indices and selection flags alone. order builds the whole
 * permutation, while the swap functions replay the move on their own copy of the flags; their
 * swaps must be applied in the order returned.
 */
#include "ChapterMoves.h"

#include <algorithm>
#include <utility>

namespace ChapterMoves {

QList<qsizetype> order(qsizetype count, const QSet<qsizetype> &offsets, qsizetype destination)
{
    // With count 5, offsets 0 and 3 and destination 2, the result is 1 0 3 2 4.
    destination = std::clamp<qsizetype>(destination, 0, count);
    QList<qsizetype> before, moving, after;
    for (qsizetype row = 0; row < count; ++row) {
        if (offsets.contains(row))
            moving.append(row);
        else if (row < destination)
            before.append(row);
        else
            after.append(row);
    }
    return before + moving + after;
}

QList<qsizetype> swapsUp(QList<bool> selected)
{
    QList<qsizetype> swaps;
    for (qsizetype i = 1; i < selected.size(); ++i) {
        if (selected.at(i) && !selected.at(i - 1)) {
            // Swapping the flags too lets a block follow: 0 1 1 gives swaps 1 and 2, while 1 1 0
            // gives none.
            std::swap(selected[i], selected[i - 1]);
            swaps.append(i);
        }
    }
    return swaps;
}

QList<qsizetype> swapsDown(QList<bool> selected)
{
    QList<qsizetype> swaps;
    for (qsizetype i = selected.size() - 2; i >= 0; --i) {
        if (selected.at(i) && !selected.at(i + 1)) {
            std::swap(selected[i], selected[i + 1]);
            swaps.append(i);
        }
    }
    return swaps;
}

bool canMoveUp(const QList<bool> &selected)
{
    for (qsizetype i = 1; i < selected.size(); ++i) {
        if (selected.at(i) && !selected.at(i - 1))
            return true;
    }
    return false;
}

bool canMoveDown(const QList<bool> &selected)
{
    for (qsizetype i = 0; i + 1 < selected.size(); ++i) {
        if (selected.at(i) && !selected.at(i + 1))
            return true;
    }
    return false;
}

} // namespace ChapterMoves

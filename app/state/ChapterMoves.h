#pragma once

#include <QList>
#include <QSet>

// The reordering rules of the chapter list as plain index arithmetic, so that the list model can
// carry each of them out as row moves.
namespace ChapterMoves {

// The order after moving the rows at `offsets` (kept in their relative order) in front of the row
// that stood at `destination`, or to the end when it equals `count`: element i is the old row now
// at position i. Offsets outside the list are ignored; a destination past the end counts as the end.
QList<qsizetype> order(qsizetype count, const QSet<qsizetype> &offsets, qsizetype destination);

// The swaps that move every selected row one place up, as a block with its selected neighbours, in
// the order they are made: each entry i swaps rows i − 1 and i. `selected` holds one flag per row.
QList<qsizetype> swapsUp(QList<bool> selected);

// The mirror image: each entry i swaps rows i and i + 1.
QList<qsizetype> swapsDown(QList<bool> selected);

// Whether swapsUp or swapsDown would change anything.
bool canMoveUp(const QList<bool> &selected);
bool canMoveDown(const QList<bool> &selected);

} // namespace ChapterMoves

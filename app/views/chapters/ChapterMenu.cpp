/*
 * Works out which chapters a context menu acts on, and from their count whether it offers
 * renaming.
 */
#include "ChapterMenu.h"

QList<QUuid> ChapterMenu::ids(const QUuid &clicked, const QList<QUuid> &selectionInListOrder)
{
    if (clicked.isNull())
        return {};
    if (selectionInListOrder.contains(clicked))
        return selectionInListOrder;
    return {clicked};
}

bool ChapterMenu::showsRename(const QList<QUuid> &ids)
{
    return ids.size() == 1;
}

#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

// The chapters a context menu of the chapter list acts on.
namespace ChapterMenu {

// The clicked row alone, or the whole selection when the clicked row is part of it; nothing for a
// click on blank space (a null id). The ids keep the list's order.
QList<QUuid> ids(const QUuid &clicked, const QList<QUuid> &selectionInListOrder);

// "Rename" is offered only for a single chapter.
bool showsRename(const QList<QUuid> &ids);

} // namespace ChapterMenu

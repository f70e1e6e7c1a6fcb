/*
 * Applies the user's edits to the chapter list and keeps the selection that most of them act on.
 * The list belongs to the book, so each edit is passed to editChapters as a function, while the
 * selection and the renaming state are held fields published by emitDue. The move flags are
 * derived from the selection and the chapter order, so updateDerived has to run after either
 * changes.
 */
#include "ChapterEditing.h"

#include "state/ChapterMoves.h"
#include "model/FileNameCleaner.h"
#include "model/TextRules.h"

#include <QPointer>

ChapterEditing::ChapterEditing(AppEnvironment environment, StateChanges &changes, Book &book, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_book(book), m_fields(changes)
{
}

void ChapterEditing::setSelection(const QSet<QUuid> &selection)
{
    const StateChanges::Scope change(m_fields.changes());
    m_fields.assign(m_selection, selection);
}

void ChapterEditing::setEditingChapterID(const QUuid &id)
{
    const StateChanges::Scope change(m_fields.changes());
    // The null id is stored as no value, which the getter turns back into the null id.
    m_fields.assign(m_editingChapterID, id.isNull() ? std::nullopt : std::optional(id));
}

void ChapterEditing::reset()
{
    m_fields.assign(m_selection, QSet<QUuid>());
    m_fields.assign(m_editingChapterID, std::nullopt);
}

void ChapterEditing::updateDerived()
{
    const QList<bool> selected = selectionFlags();
    m_fields.assign(m_canMoveSelectionUp, ChapterMoves::canMoveUp(selected));
    m_fields.assign(m_canMoveSelectionDown, ChapterMoves::canMoveDown(selected));
}

QList<bool> ChapterEditing::selectionFlags() const
{
    QList<bool> flags;
    flags.reserve(chapters().size());
    for (const Chapter &chapter : chapters())
        flags.append(m_selection->contains(chapter.id));
    return flags;
}

qsizetype ChapterEditing::chapterIndex(const QList<Chapter> &chapters, const QUuid &id)
{
    for (qsizetype index = 0; index < chapters.size(); ++index) {
        if (chapters.at(index).id == id)
            return index;
    }
    return -1;
}

void ChapterEditing::renameChapter(const QUuid &id, const QString &title)
{
    const qsizetype index = chapterIndex(chapters(), id);
    if (index < 0)
        return;
    const QString trimmed = TextRules::trimWhiteSpace(title).toString();
    m_book.editChapters([&](QList<Chapter> &list) {
        Chapter &chapter = list[index];
        chapter.title = trimmed.isEmpty() ? FileNameCleaner::chapterTitle(chapter.filename()) : trimmed;
    });
}

void ChapterEditing::moveChapters(const QList<int> &offsets, int destination)
{
    // As a set, a repeated offset counts once and the order of the offsets does not matter.
    const QSet<qsizetype> moving(offsets.cbegin(), offsets.cend());
    // Lists old positions in their new order. With chapters A, B, C, D, offsets 0 and 2 and
    // destination 4, it is 1, 3, 0, 2, giving B, D, A, C.
    const QList<qsizetype> order = ChapterMoves::order(chapters().size(), moving, destination);
    m_book.editChapters([&](QList<Chapter> &list) {
        QList<Chapter> reordered;
        reordered.reserve(list.size());
        for (const qsizetype from : order)
            reordered.append(list.at(from));
        list = std::move(reordered);
    });
}

void ChapterEditing::removeSelectedChapters()
{
    // Joins the removal and the clearing into one change. The removal must come first, because it
    // reads the selection.
    const StateChanges::Scope change(m_fields.changes());
    m_book.editChapters([&](QList<Chapter> &list) {
        list.removeIf([&](const Chapter &chapter) { return m_selection->contains(chapter.id); });
    });
    m_fields.edit(m_selection, [](QSet<QUuid> &selection) { selection.clear(); });
}

void ChapterEditing::moveSelectionUp()
{
    const QList<qsizetype> swaps = ChapterMoves::swapsUp(selectionFlags());
    // Returning here keeps a move that changes nothing from counting as an edit of the book.
    if (swaps.isEmpty())
        return;
    m_book.editChapters([&](QList<Chapter> &list) {
        // The swaps build on each other, so their order counts: 1 then 2 turns A, B, C into B, A,
        // C and then B, C, A.
        for (const qsizetype at : swaps)
            list.swapItemsAt(at - 1, at);
    });
}

void ChapterEditing::moveSelectionDown()
{
    const QList<qsizetype> swaps = ChapterMoves::swapsDown(selectionFlags());
    if (swaps.isEmpty())
        return;
    m_book.editChapters([&](QList<Chapter> &list) {
        // Here each entry is the upper of the two rows: 1 then 0 turns A, B, C into A, C, B and
        // then C, A, B.
        for (const qsizetype at : swaps)
            list.swapItemsAt(at, at + 1);
    });
}

void ChapterEditing::showInFinder(const QSet<QUuid> &ids)
{
    QList<QUrl> files;
    // Walking the chapters instead of the unordered set gives book order and skips ids that are no
    // longer in the book.
    for (const Chapter &chapter : chapters()) {
        if (ids.contains(chapter.id))
            files.append(chapter.sourceURL);
    }
    m_environment.fileRevealer->reveal(files, [self = QPointer<ChapterEditing>(this), files] {
        if (self)
            Q_EMIT self->showInFolderFailed(files);
    });
}

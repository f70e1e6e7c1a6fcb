/*
 * Turns a new chapter list into row-level steps and answers the views' role queries. setChapters
 * first drops the rows that have no counterpart in the new list, then walks that list from the
 * top, inserting, moving up or updating, so that the rows above the current one already match. The
 * selection lives apart from the chapters as a set of ids, so it survives reordering and
 * setSelection can refresh it alone. Changes to m_chapters sit between a begin and an end call, or
 * are followed by dataChanged, because views track rows through these signals.
 */
#include "ChapterListModel.h"

#include <QHash>

namespace {

ChapterListModel::Status status(const Chapter &chapter)
{
    // The cases follow the order of the variant's alternatives, so reordering those would change
    // the reported status without a compile error.
    switch (chapter.analysis.value.index()) {
    case 0:
        return ChapterListModel::Status::Ready;
    case 1:
        return ChapterListModel::Status::Failed;
    default:
        return ChapterListModel::Status::Pending;
    }
}

// How often each id occurs.
QHash<QUuid, int> idCounts(const QList<Chapter> &chapters)
{
    QHash<QUuid, int> counts;
    for (const Chapter &chapter : chapters)
        ++counts[chapter.id];
    return counts;
}

} // namespace

ChapterListModel::ChapterListModel(QObject *parent) : QAbstractListModel(parent) {}

int ChapterListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_chapters.size());
}

QVariant ChapterListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Chapter &chapter = m_chapters.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return chapter.title;
    case IdRole:
        return chapter.id;
    case FileNameRole:
        return chapter.filename();
    case SourceUrlRole:
        return chapter.sourceURL;
    case StatusRole:
        return QVariant::fromValue(status(chapter));
    case FailureMessageRole:
        if (const auto *failed = std::get_if<Chapter::Analysis::Failed>(&chapter.analysis.value))
            return failed->message;
        return {};
    case DurationRole:
        // Without a duration the answer is an invalid QVariant, which a view can tell apart from a
        // duration of 0.
        if (const std::optional<double> duration = chapter.duration())
            return *duration;
        return {};
    case SelectedRole:
        return m_selection.contains(chapter.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChapterListModel::roleNames() const
{
    return {
        {IdRole, "chapterId"},         {TitleRole, "title"},       {FileNameRole, "fileName"},
        {SourceUrlRole, "sourceUrl"},  {StatusRole, "status"},     {FailureMessageRole, "failureMessage"},
        {DurationRole, "duration"},    {SelectedRole, "selected"},
    };
}

void ChapterListModel::setChapters(const QList<Chapter> &chapters)
{
    // Once this is done, each remaining row has a place in the new list, so no surplus rows trail
    // behind after the loop.
    removeMissing(chapters);
    // The rows from `row` on that are still to be placed, by id.
    QHash<QUuid, int> unplaced = idCounts(m_chapters);
    // Rows A B C brought to C X A: B is removed, C moves from row 1 to row 0, X is inserted at row
    // 1, and A then already stands at row 2.
    for (int row = 0; row < chapters.size(); ++row) {
        const Chapter &wanted = chapters.at(row);
        if (unplaced.value(wanted.id) == 0) {
            // A count of 0 means the id is new or its existing rows are all placed. Neighbours in
            // the same state join the run and share one insert signal.
            qsizetype count = 1;
            while (row + count < chapters.size() && unplaced.value(chapters.at(row + count).id) == 0)
                ++count;
            insertRun(row, chapters, count);
            row += int(count) - 1;
            continue;
        }
        --unplaced[wanted.id];
        if (m_chapters.at(row).id != wanted.id) {
            // The search needs no end check: the count was above zero, so a row with this id still
            // stands below `row`.
            int from = row + 1;
            while (m_chapters.at(from).id != wanted.id)
                ++from;
            beginMoveRows({}, from, from, {}, row);
            m_chapters.move(from, row);
            endMoveRows();
        }
        changeRow(row, wanted);
    }
}

void ChapterListModel::setSelection(const QSet<QUuid> &selection)
{
    // The new set is in place before any signal goes out, because views call data() in response.
    const QSet<QUuid> previous = std::exchange(m_selection, selection);
    for (int row = 0; row < m_chapters.size(); ++row) {
        const QUuid &id = m_chapters.at(row).id;
        if (previous.contains(id) != m_selection.contains(id))
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

// Removes the rows whose id the new list no longer has (or has fewer times), in runs from the end.
void ChapterListModel::removeMissing(const QList<Chapter> &chapters)
{
    QHash<QUuid, int> kept = idCounts(chapters);
    QList<bool> remove(m_chapters.size(), false);
    for (qsizetype row = 0; row < m_chapters.size(); ++row) {
        // With duplicates the earliest rows stay: for rows A A B and a new list of just A, rows 1
        // and 2 are removed as one run.
        int &left = kept[m_chapters.at(row).id];
        if (left > 0)
            --left;
        else
            remove[row] = true;
    }
    // Working from the end keeps the flags of the rows above aligned with m_chapters while it
    // shrinks.
    for (int last = int(m_chapters.size()) - 1; last >= 0; --last) {
        if (!remove.at(last))
            continue;
        int first = last;
        while (first > 0 && remove.at(first - 1))
            --first;
        beginRemoveRows({}, first, last);
        m_chapters.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

void ChapterListModel::insertRun(int row, const QList<Chapter> &chapters, qsizetype count)
{
    beginInsertRows({}, row, row + int(count) - 1);
    for (qsizetype offset = 0; offset < count; ++offset)
        m_chapters.insert(row + offset, chapters.at(row + offset));
    endInsertRows();
}

void ChapterListModel::changeRow(int row, const Chapter &chapter)
{
    if (m_chapters.at(row) == chapter)
        return;
    m_chapters[row] = chapter;
    Q_EMIT dataChanged(index(row), index(row));
}

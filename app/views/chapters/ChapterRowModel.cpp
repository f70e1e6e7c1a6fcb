/*
 * Adds start, length and editing roles to the chapter model it proxies: the source's own roles
 * pass through, the added ones are answered here. Start texts come from a stored list, while
 * lengths are read from the source row at each request. setState binds the state, its editing
 * object and the source model together; from then on updateStarts and updateEditing react to their
 * signals and report only the added roles.
 */
#include "ChapterRowModel.h"

#include "state/AppState.h"
#include "state/ChapterListModel.h"
#include "build/ChapterTimeline.h"
#include "model/DurationFormatter.h"

#include <QCoreApplication>

ChapterRowModel::ChapterRowModel(QObject *parent) : QIdentityProxyModel(parent) {}

void ChapterRowModel::setState(AppState *state)
{
    if (!m_state.replace(state))
        return;
    m_chapterEditing.replace(state != nullptr ? state->chapterEditing() : nullptr);
    // A null source leaves the proxy without rows, so clearing the state also empties the list.
    setSourceModel(state != nullptr ? state->chapters() : nullptr);
    if (state == nullptr)
        return;
    // The signals connected below tell only of later changes, so the editing id and the starts are
    // taken over once by hand.
    m_editing = m_chapterEditing->editingChapterID();
    connect(state, &AppState::chaptersChanged, this, &ChapterRowModel::updateStarts);
    connect(m_chapterEditing, &ChapterEditing::editingChapterIDChanged, this, &ChapterRowModel::updateEditing);
    updateStarts();
}

QString ChapterRowModel::startText(std::optional<double> start)
{
    return start ? DurationFormatter::timestamp(*start) : QStringLiteral("–");
}

QString ChapterRowModel::startLabel(std::optional<double> start)
{
    if (!start)
        return QCoreApplication::translate("ChapterRow", "Start time not known yet");
    return QCoreApplication::translate("ChapterRow", "Starts at %1").arg(DurationFormatter::timestamp(*start));
}

QString ChapterRowModel::lengthText(double seconds)
{
    return DurationFormatter::clock(seconds);
}

QString ChapterRowModel::lengthLabel(double seconds)
{
    return QCoreApplication::translate("ChapterRow", "Length %1").arg(DurationFormatter::clock(seconds));
}

QVariant ChapterRowModel::data(const QModelIndex &index, int role) const
{
    // Anything below the first added role belongs to the source or to Qt, so the source's own
    // roles must stay under Qt::UserRole + 100 to get through.
    if (role < StartTextRole)
        return QIdentityProxyModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // A row past the end of the computed starts reads as one whose start is not known, instead of
    // reaching outside the list.
    const std::optional<double> start = index.row() < m_starts.size() ? m_starts.at(index.row()) : std::nullopt;
    const QVariant duration = QIdentityProxyModel::data(index, ChapterListModel::DurationRole);
    switch (role) {
    case StartTextRole:
        return startText(start);
    case StartLabelRole:
        return startLabel(start);
    case LengthTextRole:
        // A chapter without a duration gets an empty text here, unlike a missing start, which
        // shows a dash.
        return duration.isValid() ? lengthText(duration.toDouble()) : QString();
    case LengthLabelRole:
        return duration.isValid() ? lengthLabel(duration.toDouble()) : QString();
    case EditingRole:
        // The null check matters while nothing is edited: without it a row whose id reads as null
        // would match and show an editor.
        return !m_editing.isNull() && QIdentityProxyModel::data(index, ChapterListModel::IdRole).toUuid() == m_editing;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChapterRowModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(StartTextRole, "startText");
    names.insert(StartLabelRole, "startLabel");
    names.insert(LengthTextRole, "lengthText");
    names.insert(LengthLabelRole, "lengthLabel");
    names.insert(EditingRole, "editing");
    return names;
}

void ChapterRowModel::updateStarts()
{
    if (m_state == nullptr)
        return;
    const QList<Chapter> &chapters = m_state->book().chapters;
    QList<std::optional<double>> durations;
    for (const Chapter &chapter : chapters)
        durations << chapter.duration();
    const QList<std::optional<double>> starts = ChapterTimeline::startTimes(durations);

    // A view moves a row's texts along with the row, so a start is compared with the one its
    // chapter had, wherever that chapter stood.
    QHash<QUuid, std::optional<double>> previous = std::exchange(m_startOf, {});
    m_starts = starts;
    int first = -1;
    int last = -1;
    for (int row = 0; row < int(starts.size()); ++row) {
        const QUuid &id = chapters.at(row).id;
        const auto known = previous.constFind(id);
        // A chapter that was not in the previous map counts as changed even when its start is
        // still unknown.
        const bool same = known != previous.cend() && *known == starts.at(row);
        m_startOf.insert(id, starts.at(row));
        if (same)
            continue;
        // The changed rows are reported as one span: changes in rows 2 and 5 give 2 to 5, with 3
        // and 4 included although their starts are the same.
        first = first < 0 ? row : first;
        last = row;
    }
    // The book is read directly and can hold more chapters than the proxy has rows; the check
    // keeps index() within the proxy.
    if (first >= 0 && last < rowCount())
        Q_EMIT dataChanged(index(first, 0), index(last, 0), {StartTextRole, StartLabelRole});
}

int ChapterRowModel::rowOf(const QUuid &id) const
{
    if (id.isNull() || m_state == nullptr)
        return -1;
    const QList<Chapter> &chapters = m_state->book().chapters;
    for (int row = 0; row < int(chapters.size()); ++row) {
        if (chapters.at(row).id == id)
            return row;
    }
    return -1;
}

void ChapterRowModel::updateEditing()
{
    // The old row has to be looked up before m_editing is overwritten, since both the row losing
    // the editor and the one gaining it need a refresh.
    const int before = rowOf(m_editing);
    m_editing = m_chapterEditing->editingChapterID();
    const int after = rowOf(m_editing);
    for (int row : {before, after}) {
        // A row is -1 when no chapter was or is being edited, or when that chapter is no longer in
        // the book.
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, 0), {EditingRole});
    }
}

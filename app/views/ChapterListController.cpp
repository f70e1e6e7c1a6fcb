/*
 * Turns the chapter list's clicks, drags and menu choices into calls on AppState, and keeps the
 * summary line current. Rows from the view become chapter ids through idAt(), and the selection
 * itself lives in the state; the controller keeps just the anchor row and the ids the menu was
 * opened for. Changes in the state or the preferences lead to updateSummary(), which rebuilds the
 * text.
 */
#include "ChapterListController.h"

#include "AppState.h"
#include "ChapterListSummary.h"
#include "ChapterMenu.h"
#include "Preferences.h"
#include "SizeEstimate.h"

#include <QSet>

ChapterListController::ChapterListController(QObject *parent)
    : QObject(parent), m_rows(new ChapterRowModel(this))
{
}

void ChapterListController::setState(AppState *state)
{
    if (state == m_state)
        return;
    // Drops the old state's connections to this controller, so its later changes cannot refresh
    // the list of the new one.
    if (m_state != nullptr)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    m_rows->setState(state);
    if (state != nullptr) {
        // These signals cover what the summary reads from the state. The selection is not part of
        // it and has its own connection below.
        for (auto signal : {&AppState::bookChanged, &AppState::importNoteChanged, &AppState::analyzingCountChanged,
                            &AppState::failedCountChanged})
            connect(state, signal, this, &ChapterListController::updateSummary);
        connect(state, &AppState::selectionChanged, this, &ChapterListController::canRemoveChanged);
    }
    // Runs for a null state too, which empties the summary.
    updateSummary();
    Q_EMIT stateChanged();
    Q_EMIT canRemoveChanged();
}

void ChapterListController::setPreferences(Preferences *preferences)
{
    if (preferences == m_preferences)
        return;
    if (m_preferences != nullptr)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    if (preferences != nullptr) {
        // The encoding settings enter the size estimate, so a change to one of these can alter the
        // summary.
        for (auto signal : {&Preferences::encodingPolicyChanged, &Preferences::bitrateChanged,
                            &Preferences::sampleRateChanged, &Preferences::channelsChanged})
            connect(preferences, signal, this, &ChapterListController::updateSummary);
    }
    updateSummary();
    Q_EMIT preferencesChanged();
}

bool ChapterListController::canRemove() const
{
    return m_state != nullptr && !m_state->selection().isEmpty();
}

bool ChapterListController::menuShowsRename() const
{
    return ChapterMenu::showsRename(m_menuIds);
}

QUuid ChapterListController::idAt(int row) const
{
    // Callers take the null id as "nothing to do", which covers both a missing state and a row
    // that no longer exists.
    if (m_state == nullptr || row < 0 || row >= m_state->book().chapters.size())
        return {};
    return m_state->book().chapters.at(row).id;
}

QList<QUuid> ChapterListController::selectionInListOrder() const
{
    QList<QUuid> ids;
    if (m_state == nullptr)
        return ids;
    // The selection is a set without order, so the book's chapters are walked instead. Selected
    // ids that are not in the book drop out.
    for (const Chapter &chapter : m_state->book().chapters) {
        if (m_state->selection().contains(chapter.id))
            ids << chapter.id;
    }
    return ids;
}

void ChapterListController::click(int row, int modifiers)
{
    const QUuid id = idAt(row);
    if (id.isNull())
        return;
    QSet<QUuid> selection;
    // The range replaces the selection and leaves the anchor alone, so further Shift-clicks
    // stretch from the same row: with anchor 2, a click on 5 selects 2 to 5, and a click on 1 then
    // selects 1 to 2. The anchor is a row number and may be out of range by now; the click is then
    // handled as one without Shift.
    if ((modifiers & Qt::ShiftModifier) && idAt(m_anchorRow) != QUuid()) {
        for (int at = std::min(row, m_anchorRow); at <= std::max(row, m_anchorRow); ++at)
            selection.insert(idAt(at));
    } else if (modifiers & Qt::ControlModifier) {
        selection = m_state->selection();
        // remove() returns false when the id was not selected, so this toggles the chapter and
        // leaves the others as they are.
        if (!selection.remove(id))
            selection.insert(id);
        m_anchorRow = row;
    } else {
        selection = {id};
        m_anchorRow = row;
    }
    m_state->setSelection(selection);
}

void ChapterListController::openMenu(int row)
{
    // The ids are fixed when the menu opens, so its actions apply to these chapters even if the
    // selection changes meanwhile.
    m_menuIds = ChapterMenu::ids(idAt(row), selectionInListOrder());
    Q_EMIT menuChanged();
}

void ChapterListController::renameFromMenu()
{
    // front() needs a non-empty list, so showsRename() must be false for an empty one.
    if (m_state != nullptr && ChapterMenu::showsRename(m_menuIds))
        m_state->setEditingChapterID(m_menuIds.front());
}

void ChapterListController::activate(int row)
{
    const QList<QUuid> ids = ChapterMenu::ids(idAt(row), selectionInListOrder());
    // Editing concerns one title, so a target of several chapters starts nothing.
    if (ids.size() == 1)
        m_state->setEditingChapterID(ids.front());
}

void ChapterListController::endEditing()
{
    // The null id means that no chapter is being edited.
    if (m_state != nullptr)
        m_state->setEditingChapterID(QUuid());
}

void ChapterListController::rename(int row, const QString &title)
{
    const QUuid id = idAt(row);
    if (!id.isNull())
        m_state->renameChapter(id, title);
}

void ChapterListController::move(int row, int destination)
{
    const QUuid id = idAt(row);
    if (id.isNull())
        return;
    QList<int> offsets;
    // Dragging a selected row takes the whole selection along; any other row moves alone. With
    // rows 1 and 3 selected, dragging 3 gives offsets 1 and 3, while dragging 2 gives just 2. The
    // offsets are in ascending order.
    if (m_state->selection().contains(id)) {
        const QList<Chapter> &chapters = m_state->book().chapters;
        for (int at = 0; at < int(chapters.size()); ++at) {
            if (m_state->selection().contains(chapters.at(at).id))
                offsets << at;
        }
    } else {
        offsets << row;
    }
    m_state->moveChapters(offsets, destination);
}

void ChapterListController::removeSelected()
{
    if (m_state != nullptr)
        m_state->removeSelectedChapters();
}

void ChapterListController::moveUp()
{
    if (m_state != nullptr)
        m_state->moveSelectionUp();
}

void ChapterListController::moveDown()
{
    if (m_state != nullptr)
        m_state->moveSelectionDown();
}

void ChapterListController::presentAddFilesPanel()
{
    if (m_state != nullptr)
        m_state->presentAddFilesPanel();
}

void ChapterListController::addFiles(const QList<QUrl> &urls)
{
    if (m_state != nullptr)
        m_state->addFiles(urls);
}

void ChapterListController::showMenuChapters()
{
    if (m_state != nullptr)
        m_state->showInFinder(QSet<QUuid>(m_menuIds.begin(), m_menuIds.end()));
}

void ChapterListController::removeMenuChapters()
{
    if (m_state == nullptr)
        return;
    // The state removes whatever is selected, so the menu's chapters must become the selection
    // first. They can differ from it, as the menu keeps its own ids.
    m_state->setSelection(QSet<QUuid>(m_menuIds.begin(), m_menuIds.end()));
    m_state->removeSelectedChapters();
}

void ChapterListController::updateSummary()
{
    QString summary;
    if (m_state != nullptr) {
        const Audiobook &book = m_state->book();
        // Without preferences the estimate uses default settings.
        const EncodingSettings settings = m_preferences != nullptr ? m_preferences->encodingSettings()
                                                                    : EncodingSettings();
        std::optional<qint64> size;
        // When the state gives no plan, the size stays without a value instead of showing as zero.
        if (const std::optional<BuildPlanner::Plan> plan = m_state->buildPlan(settings))
            size = SizeEstimate::estimatedSize(book, *plan, settings);
        const QString note = m_state->importNote();
        // An empty import note is passed as no value, so the summary can tell "no note" from a
        // text.
        summary = ChapterListSummary{note.isEmpty() ? std::nullopt : std::optional(note),
                                     book.chapters.size(), book.knownDuration(), m_state->analyzingCount(),
                                     m_state->failedCount(), size}
                      .text();
    }
    // Several signals can arrive for one change; comparing the finished text keeps the view from
    // being told when nothing visible changed.
    if (summary == m_summary)
        return;
    m_summary = summary;
    Q_EMIT summaryChanged();
}

#include "ChapterListController.h"

#include "state/AppState.h"
#include "ChapterListSummary.h"
#include "ChapterMenu.h"
#include "OpenFailure.h"
#include "state/Preferences.h"
#include "state/SizeEstimate.h"

#include <QSet>

ChapterListController::ChapterListController(QObject *parent)
    : StateController(parent), m_rows(new ChapterRowModel(this))
{
}

void ChapterListController::follow()
{
    m_rows->setState(state());
    if (state() != nullptr) {
        for (auto signal : {&AppState::bookChanged, &AppState::importNoteChanged, &AppState::analyzingCountChanged,
                            &AppState::failedCountChanged})
            connect(state(), signal, this, &ChapterListController::updateSummary);
        // The menu bar's "Show in Folder" and the context menu's both end in the state's.
        connect(editing(), &ChapterEditing::showInFolderFailed, this, [this](const QList<QUrl> &files) {
            const OpenFailure::Message message = OpenFailure::chapterFiles(files);
            Q_EMIT openFailed(message.title, message.text);
        });
    }
    followEncodingPreferences([this] { updateSummary(); });
    updateSummary();
}

bool ChapterListController::menuShowsRename() const
{
    return ChapterMenu::showsRename(m_menuIds);
}

QUuid ChapterListController::idAt(int row) const
{
    if (state() == nullptr || row < 0 || row >= state()->book().chapters.size())
        return {};
    return state()->book().chapters.at(row).id;
}

QList<QUuid> ChapterListController::selectionInListOrder() const
{
    QList<QUuid> ids;
    if (state() == nullptr)
        return ids;
    for (const Chapter &chapter : state()->book().chapters) {
        if (editing()->selection().contains(chapter.id))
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
    if ((modifiers & Qt::ShiftModifier) && idAt(m_anchorRow) != QUuid()) {
        for (int at = std::min(row, m_anchorRow); at <= std::max(row, m_anchorRow); ++at)
            selection.insert(idAt(at));
    } else if (modifiers & Qt::ControlModifier) {
        selection = editing()->selection();
        if (!selection.remove(id))
            selection.insert(id);
        m_anchorRow = row;
    } else {
        selection = {id};
        m_anchorRow = row;
    }
    editing()->setSelection(selection);
}

void ChapterListController::openMenu(int row)
{
    m_menuIds = ChapterMenu::ids(idAt(row), selectionInListOrder());
    Q_EMIT menuChanged();
}

void ChapterListController::renameFromMenu()
{
    if (editing() != nullptr && ChapterMenu::showsRename(m_menuIds))
        editing()->setEditingChapterID(m_menuIds.front());
}

void ChapterListController::activate(int row)
{
    const QList<QUuid> ids = ChapterMenu::ids(idAt(row), selectionInListOrder());
    if (ids.size() == 1)
        editing()->setEditingChapterID(ids.front());
}

void ChapterListController::endEditing()
{
    if (editing() != nullptr)
        editing()->setEditingChapterID(QUuid());
}

void ChapterListController::rename(int row, const QString &title)
{
    const QUuid id = idAt(row);
    if (!id.isNull())
        editing()->renameChapter(id, title);
}

void ChapterListController::move(int row, int destination)
{
    const QUuid id = idAt(row);
    if (id.isNull())
        return;
    QList<int> offsets;
    if (editing()->selection().contains(id)) {
        const QList<Chapter> &chapters = state()->book().chapters;
        for (int at = 0; at < int(chapters.size()); ++at) {
            if (editing()->selection().contains(chapters.at(at).id))
                offsets << at;
        }
    } else {
        offsets << row;
    }
    editing()->moveChapters(offsets, destination);
}

void ChapterListController::addFiles(const QList<QUrl> &urls)
{
    if (state() != nullptr)
        state()->addFiles(urls);
}

void ChapterListController::showMenuChapters()
{
    if (editing() != nullptr)
        editing()->showInFinder(QSet<QUuid>(m_menuIds.begin(), m_menuIds.end()));
}

void ChapterListController::removeMenuChapters()
{
    if (editing() == nullptr)
        return;
    editing()->setSelection(QSet<QUuid>(m_menuIds.begin(), m_menuIds.end()));
    editing()->removeSelectedChapters();
}

void ChapterListController::updateSummary()
{
    QString summary;
    if (state() != nullptr) {
        const Audiobook &book = state()->book();
        const EncodingSettings settings = preferences() != nullptr ? preferences()->encodingSettings()
                                                                    : EncodingSettings();
        std::optional<qint64> size;
        if (const std::optional<BuildPlanner::Plan> plan = session()->buildPlan(settings))
            size = SizeEstimate::estimatedSize(book, *plan, settings);
        const QString note = state()->importNote();
        summary = ChapterListSummary{note.isEmpty() ? std::nullopt : std::optional(note),
                                     book.chapters.size(), book.knownDuration(), state()->analyzingCount(),
                                     state()->failedCount(), size}
                      .text();
    }
    if (summary == m_summary)
        return;
    m_summary = summary;
    Q_EMIT summaryChanged();
}

// Editing the chapter list: order, titles, membership, and the files behind the chapters.
#include "state/AppState.h"

#include "state/ChapterMoves.h"
#include "model/FileNameCleaner.h"
#include "model/TextRules.h"

#include <QPointer>

// Gives one flag per chapter in list order, the form ChapterMoves works on: with only C selected,
// A, B, C becomes false, false, true.
QList<bool> AppState::selectionFlags() const
{
    QList<bool> flags;
    flags.reserve(m_book->chapters.size());
    for (const Chapter &chapter : m_book->chapters)
        flags.append(m_selection->contains(chapter.id));
    return flags;
}

void AppState::editChapters(const std::function<void(QList<Chapter> &)> &edit)
{
    editBook(&AppState::chaptersChanged, [&](Audiobook &book) { edit(book.chapters); });
}

// Returns -1 for an unknown id. An index holds only until the list next changes, so look it up
// right before the edit.
qsizetype AppState::chapterIndex(const QUuid &id) const
{
    const QList<Chapter> &chapters = m_book->chapters;
    for (qsizetype index = 0; index < chapters.size(); ++index) {
        if (chapters.at(index).id == id)
            return index;
    }
    return -1;
}

void AppState::presentAddFilesPanel()
{
    m_environment.prompts->chooseAudioFiles([self = QPointer(this)](const QList<QUrl> &files) {
        if (self && !files.isEmpty())
            self->addFiles(files);
    });
}

void AppState::presentAddFolderPanel()
{
    m_environment.prompts->chooseAudioFolders([self = QPointer(this)](const QList<QUrl> &folders) {
        if (self && !folders.isEmpty())
            self->addFiles(folders);
    });
}

void AppState::renameChapter(const QUuid &id, const QString &title)
{
    const qsizetype index = chapterIndex(id);
    if (index < 0)
        return;
    const QString trimmed = TextRules::trimWhiteSpace(title).toString();
    editChapters([&](QList<Chapter> &chapters) {
        Chapter &chapter = chapters[index];
        // A title of nothing but white space falls back to one made from the file name, while "
        // Intro " is stored as "Intro".
        chapter.title = trimmed.isEmpty() ? FileNameCleaner::chapterTitle(chapter.filename()) : trimmed;
    });
}

void AppState::moveChapters(const QList<int> &offsets, int destination)
{
    const QSet<qsizetype> moving(offsets.cbegin(), offsets.cend());
    const QList<qsizetype> order = ChapterMoves::order(m_book->chapters.size(), moving, destination);
    editChapters([&](QList<Chapter> &chapters) {
        QList<Chapter> reordered;
        reordered.reserve(chapters.size());
        // Each entry of order is the old index of the chapter that lands there: 1, 2, 0 turns A,
        // B, C into B, C, A. A chapter whose index is not in order would be dropped.
        for (const qsizetype from : order)
            reordered.append(chapters.at(from));
        chapters = std::move(reordered);
    });
}

void AppState::removeSelectedChapters()
{
    const Change change(*this);
    editChapters([&](QList<Chapter> &chapters) {
        chapters.removeIf([&](const Chapter &chapter) { return m_selection->contains(chapter.id); });
    });
    // The selection is cleared last because the removal above reads it to decide which chapters
    // go.
    m_selection.edit([](QSet<QUuid> &selection) { selection.clear(); }, m_due);
}

void AppState::moveSelectionUp()
{
    const QList<qsizetype> swaps = ChapterMoves::swapsUp(selectionFlags());
    if (swaps.isEmpty())
        return;
    // The swaps build on one another, so their order matters. In A, B, C, swaps 1, 2 give B, A, C
    // and then B, C, A: B and C each rise one place and stay in sequence. Returning early above
    // avoids a chaptersChanged for no move.
    editChapters([&](QList<Chapter> &chapters) {
        for (const qsizetype at : swaps)
            chapters.swapItemsAt(at - 1, at);
    });
}

void AppState::moveSelectionDown()
{
    const QList<qsizetype> swaps = ChapterMoves::swapsDown(selectionFlags());
    if (swaps.isEmpty())
        return;
    // Here each swap is with the chapter below, so a block moves from its lower end: in A, B, C,
    // swaps 1, 0 give A, C, B and then C, A, B.
    editChapters([&](QList<Chapter> &chapters) {
        for (const qsizetype at : swaps)
            chapters.swapItemsAt(at, at + 1);
    });
}

void AppState::showInFinder(const QSet<QUuid> &ids)
{
    // Walking the chapters and not the set puts the files in list order; two chapters cut from one
    // file list it twice.
    QList<QUrl> files;
    for (const Chapter &chapter : std::as_const(m_book->chapters)) {
        if (ids.contains(chapter.id))
            files.append(chapter.sourceURL);
    }
    m_environment.fileRevealer->reveal(files, [self = QPointer<AppState>(this), files] {
        if (self)
            Q_EMIT self->showInFolderFailed(files);
    });
}

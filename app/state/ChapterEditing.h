#pragma once

#include "state/AppEnvironment.h"
#include "state/StateChanges.h"
#include "model/Audiobook.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

// Editing the book's chapter list, on the main thread: which chapters are selected, which one is
// being renamed, their order, titles and membership, and showing their files.
class ChapterEditing : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QSet<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The null id while no chapter is being renamed.
    Q_PROPERTY(QUuid editingChapterID READ editingChapterID WRITE setEditingChapterID NOTIFY editingChapterIDChanged)
    Q_PROPERTY(bool canMoveSelectionUp READ canMoveSelectionUp NOTIFY canMoveSelectionUpChanged)
    Q_PROPERTY(bool canMoveSelectionDown READ canMoveSelectionDown NOTIFY canMoveSelectionDownChanged)

public:
    // The chapters being edited. Each edit is one change of the book.
    class Book
    {
    public:
        virtual ~Book() = default;
        virtual const Audiobook &book() const = 0;
        virtual void editChapters(const std::function<void(QList<Chapter> &)> &edit) = 0;
    };

    ChapterEditing(AppEnvironment environment, StateChanges &changes, Book &book, QObject *parent = nullptr);

    const QSet<QUuid> &selection() const { return *m_selection; }
    void setSelection(const QSet<QUuid> &selection);
    QUuid editingChapterID() const { return m_editingChapterID->value_or(QUuid()); }
    void setEditingChapterID(const QUuid &id);
    bool canMoveSelectionUp() const { return *m_canMoveSelectionUp; }
    bool canMoveSelectionDown() const { return *m_canMoveSelectionDown; }

    // A blank title gives the chapter back the title its file name gives.
    Q_INVOKABLE void renameChapter(const QUuid &id, const QString &title);
    // Moves the chapters at `offsets`, in their order, in front of the chapter at `destination`, or
    // to the end when it is the chapter count.
    Q_INVOKABLE void moveChapters(const QList<int> &offsets, int destination);
    Q_INVOKABLE void removeSelectedChapters();
    Q_INVOKABLE void moveSelectionUp();
    Q_INVOKABLE void moveSelectionDown();
    // Shows the chapters' files in the file manager, once per chapter, in book order; emits
    // showInFolderFailed when nothing on the desktop could.
    Q_INVOKABLE void showInFinder(const QSet<QUuid> &ids);

    // The position of the first chapter with the id, or -1.
    static qsizetype chapterIndex(const QList<Chapter> &chapters, const QUuid &id);

    // For the state's publishing: nothing selected or renamed, within a change.
    void reset();
    void updateDerived();
    bool selectionChangeIsDue() const { return m_fields.isDue(&ChapterEditing::selectionChanged); }
    void emitDue() { m_fields.emitDue(*this); }

Q_SIGNALS:
    void selectionChanged();
    void editingChapterIDChanged();
    void canMoveSelectionUpChanged();
    void canMoveSelectionDownChanged();
    // No file manager could show the files that showInFinder was given.
    void showInFolderFailed(const QList<QUrl> &files);

private:
    template <typename T>
    using Field = HeldFields<ChapterEditing>::Field<T>;

    // One flag per chapter: whether it is selected.
    QList<bool> selectionFlags() const;
    const QList<Chapter> &chapters() const { return m_book.book().chapters; }

    const AppEnvironment m_environment;
    Book &m_book;
    HeldFields<ChapterEditing> m_fields;

    Field<QSet<QUuid>> m_selection{&ChapterEditing::selectionChanged};
    Field<std::optional<QUuid>> m_editingChapterID{&ChapterEditing::editingChapterIDChanged};
    Field<bool> m_canMoveSelectionUp{&ChapterEditing::canMoveSelectionUpChanged, false};
    Field<bool> m_canMoveSelectionDown{&ChapterEditing::canMoveSelectionDownChanged, false};
};

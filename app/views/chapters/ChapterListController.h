#pragma once

#include "ChapterRowModel.h"
#include "StateController.h"

#include <QList>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>


// What the chapter list card shows and does, over AppState: its rows, its summary, the selection it
// writes back, the chapters a context menu or a double-click acts on (the footer's and the menu's
// other actions are the application's commands). The card's QML
// only lays these out and forwards the user's gestures here.
class ChapterListController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChapterRowModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(bool menuShowsRename READ menuShowsRename NOTIFY menuChanged)

public:
    explicit ChapterListController(QObject *parent = nullptr);

    ChapterRowModel *rows() const { return m_rows; }
    QString summary() const { return m_summary; }
    bool menuShowsRename() const;
    // The chapters the open context menu acts on, in list order.
    QList<QUuid> menuIds() const { return m_menuIds; }

    // A click on a row: it alone becomes the selection; with Ctrl it joins or leaves the selection;
    // with Shift the rows from the last clicked one to it become the selection.
    Q_INVOKABLE void click(int row, int modifiers);
    // A right-click on a row, or on blank space (-1): fixes the chapters the menu acts on.
    Q_INVOKABLE void openMenu(int row);
    // The menu's "Rename": edits the menu's one chapter inline.
    Q_INVOKABLE void renameFromMenu();
    // A double-click: edits the row inline when it stands alone, or is the only selected row.
    Q_INVOKABLE void activate(int row);
    // The inline editor closed, whether it committed or not.
    Q_INVOKABLE void endEditing();
    Q_INVOKABLE void rename(int row, const QString &title);

    // A drag of the row pressed at `row` let go before the row at `destination` (the row count for
    // the end): it moves the whole selection when the row is part of it, else the row alone.
    Q_INVOKABLE void move(int row, int destination);
    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    // The menu's "Show in Folder" and "Remove", for the chapters the menu was opened on.
    Q_INVOKABLE void showMenuChapters();
    Q_INVOKABLE void removeMenuChapters();

Q_SIGNALS:
    void summaryChanged();
    void menuChanged();
    // No file manager could show the chapters' files; the user's words.
    void openFailed(const QString &title, const QString &text);

protected:
    // The preferences are only read: a change of an encoding preference rebuilds the summary's
    // size estimate.
    void follow() override;

private:
    QUuid idAt(int row) const;
    QList<QUuid> selectionInListOrder() const;
    void updateSummary();

    ChapterRowModel *const m_rows;
    QString m_summary;
    QList<QUuid> m_menuIds;
    int m_anchorRow = -1;
};

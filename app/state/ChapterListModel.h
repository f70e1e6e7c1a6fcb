#pragma once

#include "model/Chapter.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>

// The book's chapters as rows for the chapter list. It follows the book through the smallest steps
// it can find (rows inserted, moved, removed or changed) and never resets, so a view keeps its
// scroll position, its current row and an open inline editor across every edit.
class ChapterListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        FileNameRole,
        SourceUrlRole,
        StatusRole,
        FailureMessageRole,
        DurationRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    // The state of a chapter's analysis, as the status role gives it. Capitalised, as QML reaches
    // only the enum keys that begin with a capital.
    enum class Status { Pending, Ready, Failed };
    Q_ENUM(Status)

    explicit ChapterListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Chapter> &chapters() const { return m_chapters; }

    // Brings the rows to `chapters`, matching rows by chapter id.
    void setChapters(const QList<Chapter> &chapters);
    void setSelection(const QSet<QUuid> &selection);

private:
    void removeMissing(const QList<Chapter> &chapters);
    void insertRun(int row, const QList<Chapter> &chapters, qsizetype count);
    void changeRow(int row, const Chapter &chapter);

    QList<Chapter> m_chapters;
    QSet<QUuid> m_selection;
};

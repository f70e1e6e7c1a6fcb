#pragma once

#include "FollowedObject.h"

#include <QIdentityProxyModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>
#include <QtQml/qqmlregistration.h>

class AppState;
class ChapterEditing;

// The chapter list's rows: AppState's chapter model with the texts of the timing column and the
// inline-editing flag added. The starts are computed once for all rows whenever the chapters
// change, since each start depends on every chapter before it.
class ChapterRowModel : public QIdentityProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ChapterListController.")

public:
    enum Role {
        StartTextRole = Qt::UserRole + 100,
        StartLabelRole,
        LengthTextRole,
        LengthLabelRole,
        EditingRole,
    };
    Q_ENUM(Role)

    explicit ChapterRowModel(QObject *parent = nullptr);

    void setState(AppState *state);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "0:01:30" or "–" while the start is not known.
    static QString startText(std::optional<double> start);
    static QString startLabel(std::optional<double> start);
    static QString lengthText(double seconds);
    static QString lengthLabel(double seconds);

private:
    void updateStarts();
    void updateEditing();
    int rowOf(const QUuid &id) const;

    FollowedObject<AppState> m_state{this};
    FollowedObject<ChapterEditing> m_chapterEditing{this};
    QList<std::optional<double>> m_starts;
    // The start each chapter was last reported with.
    QHash<QUuid, std::optional<double>> m_startOf;
    QUuid m_editing;
};

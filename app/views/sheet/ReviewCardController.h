#pragma once

#include "state/AppState.h"
#include "state/Preferences.h"
#include "plan/BindValidator.h"
#include "plan/BuildPlanner.h"
#include "model/Audiobook.h"
#include "model/EncodingSettings.h"
#include "StateController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The review card: the checklist built from the validation report of the reviewing phase, the
// book, the stored encoding settings and the build plan, and the headline. Rebuilt from scratch
// whenever one of them changes.
class ReviewCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    // One map per row: "kind" (a RowKind), "text", "accessibilityText".
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY rowsChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY rowsChanged)
    Q_PROPERTY(bool canBind READ canBind NOTIFY rowsChanged)

public:
    // Capitalised, as QML reaches only the enum keys that begin with a capital.
    enum class RowKind { Ok, Warning, Error };
    Q_ENUM(RowKind)

    struct Row
    {
        using Kind = RowKind;

        Kind kind = Kind::Ok;
        // Already in the user's words.
        QString text;

        // What a screen reader says: the kind, then the text.
        QString accessibilityText() const;

        bool operator==(const Row &) const = default;
    };

    explicit ReviewCardController(QObject *parent = nullptr);

    static QList<Row> rows(const BindValidator::Report &report, const Audiobook &book,
                           const EncodingSettings &settings, const std::optional<BuildPlanner::Plan> &plan);
    static QString headline(const BindValidator::Report &report);

    QVariantList rowList() const { return m_rows; }
    QString headline() const { return m_headline; }
    bool canBind() const { return m_canBind; }

    // Create Audiobook: the build starts.
    Q_INVOKABLE void startBuild();
    // Cancel: the sheet closes.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void rowsChanged();

private:
    void follow() override;
    void update();

    QVariantList m_rows;
    QString m_headline;
    bool m_canBind = false;
};

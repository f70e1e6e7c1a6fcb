#pragma once

#include "StateController.h"

#include <QtQml/qqmlregistration.h>

// The rules of the inspector's Book card over AppState: whether the book is still untouched, whether
// the title's footer shows, and the Number field's text both ways.
class BookCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY bookChanged)
    Q_PROPERTY(bool showsTitleFooter READ showsTitleFooter NOTIFY bookChanged)
    Q_PROPERTY(QString seriesNumberText READ seriesNumberText NOTIFY bookChanged)

public:
    using StateController::StateController;

    // No chapters, no cover and the details of a new book.
    bool isEmpty() const;
    // A book with chapters whose title is blank; only spaces and tabs count as blank here, so a
    // title of a lone line break shows no footer (binding still refuses it).
    bool showsTitleFooter() const;
    QString seriesNumberText() const;
    // What the Number field's typing stores; the field then shows the stored number's text.
    Q_INVOKABLE void setSeriesNumberText(const QString &text);

    static bool isBlankTitle(const QString &title);

Q_SIGNALS:
    void bookChanged();

protected:
    void follow() override;
};

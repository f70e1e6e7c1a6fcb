#pragma once

#include "KeyedValues.h"
#include "StateController.h"

#include <QtQml/qqmlregistration.h>

// The inspector's Book card over AppState: the details it edits and the cover note it shows, and its
// rules: whether the book is still untouched, whether the title's footer shows, and the Number
// field's text both ways.
class BookCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY bookChanged)
    Q_PROPERTY(bool showsTitleFooter READ showsTitleFooter NOTIFY bookChanged)
    Q_PROPERTY(QString seriesNumberText READ seriesNumberText NOTIFY bookChanged)
    // The book's details by key, as they are.
    Q_PROPERTY(QQmlPropertyMap *details READ details CONSTANT)
    Q_PROPERTY(QString coverNote READ coverNote NOTIFY coverNoteChanged)
    Q_PROPERTY(bool coverNoteIsError READ coverNoteIsError NOTIFY coverNoteIsErrorChanged)
    // Once bound, the card's small new-book button gives way to the inspector's large one.
    Q_PROPERTY(bool wasBound READ wasBound NOTIFY wasBoundChanged)

public:
    explicit BookCardController(QObject *parent = nullptr);

    // No chapters, no cover and the details of a new book.
    bool isEmpty() const;
    // A book with chapters whose title is blank; only spaces and tabs count as blank here, so a
    // title of a lone line break shows no footer (binding still refuses it).
    bool showsTitleFooter() const;
    QString seriesNumberText() const;
    // What the Number field's typing stores; the field then shows the stored number's text.
    Q_INVOKABLE void setSeriesNumberText(const QString &text);

    static bool isBlankTitle(const QString &title);

    QQmlPropertyMap *details() const { return m_details; }
    QString coverNote() const { return state() != nullptr ? state()->coverNote() : QString(); }
    bool coverNoteIsError() const { return state() != nullptr && state()->coverNoteIsError(); }
    bool wasBound() const { return session() != nullptr && session()->wasBound(); }

Q_SIGNALS:
    void bookChanged();
    void coverNoteChanged();
    void coverNoteIsErrorChanged();
    void wasBoundChanged();

protected:
    void follow() override;

private:
    KeyedValues *m_details;
};

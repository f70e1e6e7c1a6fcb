#pragma once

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
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY authorChanged)
    Q_PROPERTY(QString narrator READ narrator WRITE setNarrator NOTIFY narratorChanged)
    Q_PROPERTY(QString series READ series WRITE setSeries NOTIFY seriesChanged)
    Q_PROPERTY(QString bookDescription READ bookDescription WRITE setBookDescription NOTIFY bookDescriptionChanged)
    Q_PROPERTY(QString coverNote READ coverNote NOTIFY coverNoteChanged)
    Q_PROPERTY(bool coverNoteIsError READ coverNoteIsError NOTIFY coverNoteIsErrorChanged)
    // Once bound, the card's small new-book button gives way to the inspector's large one.
    Q_PROPERTY(bool wasBound READ wasBound NOTIFY wasBoundChanged)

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

    QString title() const { return text(&AppState::title); }
    void setTitle(const QString &title) { setText(&AppState::setTitle, title); }
    QString author() const { return text(&AppState::author); }
    void setAuthor(const QString &author) { setText(&AppState::setAuthor, author); }
    QString narrator() const { return text(&AppState::narrator); }
    void setNarrator(const QString &narrator) { setText(&AppState::setNarrator, narrator); }
    QString series() const { return text(&AppState::series); }
    void setSeries(const QString &series) { setText(&AppState::setSeries, series); }
    QString bookDescription() const { return text(&AppState::bookDescription); }
    void setBookDescription(const QString &description) { setText(&AppState::setBookDescription, description); }
    QString coverNote() const { return text(&AppState::coverNote); }
    bool coverNoteIsError() const { return state() != nullptr && state()->coverNoteIsError(); }
    bool wasBound() const { return state() != nullptr && state()->wasBound(); }

Q_SIGNALS:
    void bookChanged();
    void titleChanged();
    void authorChanged();
    void narratorChanged();
    void seriesChanged();
    void bookDescriptionChanged();
    void coverNoteChanged();
    void coverNoteIsErrorChanged();
    void wasBoundChanged();

protected:
    void follow() override;

private:
    QString text(QString (AppState::*read)() const) const;
    void setText(void (AppState::*write)(const QString &), const QString &text);
};

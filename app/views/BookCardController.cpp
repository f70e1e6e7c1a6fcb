/*
 * Links the Book card's properties to the current AppState. Reads and writes go straight to the
 * state through member pointers, so no detail is cached here, and follow() passes the state's
 * change signals on as the controller's own. Without a state, reads give empty or default values
 * and writes do nothing.
 */
#include "BookCardController.h"

#include "SeriesNumberText.h"

#include <utility>

void BookCardController::follow()
{
    using Signal = void (AppState::*)();
    using Own = void (BookCardController::*)();
    // Both sides take no arguments, so each signal can be connected directly to another signal
    // without a slot between them.
    static constexpr std::pair<Signal, Own> forwarded[] = {
        {&AppState::bookChanged, &BookCardController::bookChanged},
        {&AppState::titleChanged, &BookCardController::titleChanged},
        {&AppState::authorChanged, &BookCardController::authorChanged},
        {&AppState::narratorChanged, &BookCardController::narratorChanged},
        {&AppState::seriesChanged, &BookCardController::seriesChanged},
        {&AppState::bookDescriptionChanged, &BookCardController::bookDescriptionChanged},
        {&AppState::coverNoteChanged, &BookCardController::coverNoteChanged},
        {&AppState::coverNoteIsErrorChanged, &BookCardController::coverNoteIsErrorChanged},
        {&AppState::wasBoundChanged, &BookCardController::wasBoundChanged}};
    for (const auto &[signal, own] : forwarded) {
        // Only the connection depends on a state. The signal below is emitted even for null, so
        // bindings drop the old state's values.
        if (state() != nullptr)
            connect(state(), signal, this, own);
        // A new state may differ in every detail.
        Q_EMIT(this->*own)();
    }
}

QString BookCardController::text(QString (AppState::*read)() const) const
{
    return state() != nullptr ? (state()->*read)() : QString();
}

void BookCardController::setText(void (AppState::*write)(const QString &), const QString &text)
{
    if (state() != nullptr)
        (state()->*write)(text);
}

bool BookCardController::isEmpty() const
{
    if (state() == nullptr)
        return true;
    const Audiobook &book = state()->book();
    // Comparing with default metadata means that a change to any compared detail, not just the
    // title, makes the book count as started.
    return book.chapters.isEmpty() && !book.cover && book.metadata == BookMetadata();
}

bool BookCardController::isBlankTitle(const QString &title)
{
    for (const QChar character : title) {
        // The space category includes the no-break space U+00A0, so a title of those is blank too.
        // An empty title skips the loop and is blank as well.
        if (character != u'\t' && character.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

bool BookCardController::showsTitleFooter() const
{
    // An empty book shows no footer even though its title is blank.
    return state() != nullptr && !state()->book().chapters.isEmpty()
           && isBlankTitle(state()->book().metadata.title);
}

QString BookCardController::seriesNumberText() const
{
    return state() != nullptr ? SeriesNumberText::text(state()->book().metadata.seriesNumber) : QString();
}

void BookCardController::setSeriesNumberText(const QString &text)
{
    if (state() == nullptr)
        return;
    const std::optional<qint64> number = SeriesNumberText::number(text);
    // Text that gives no number passes an invalid QVariant, which stands for "no number" rather
    // than 0.
    state()->setSeriesNumber(number ? QVariant(*number) : QVariant());
    // The field may still hold the typed text when the number did not change ("12a" after "12").
    Q_EMIT bookChanged();
}

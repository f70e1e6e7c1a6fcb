#include "BookCardController.h"

#include "SeriesNumberText.h"

#include <utility>

void BookCardController::follow()
{
    using Signal = void (AppState::*)();
    using Own = void (BookCardController::*)();
#define MARLOWEN_BOOK_CARD_RELAY(name, setter, Type, field, card)                                       \
    MARLOWEN_BOOK_DETAIL_IF_##card({&AppState::name##Changed, &BookCardController::name##Changed}, )
    static constexpr std::pair<Signal, Own> forwarded[] = {
        {&AppState::bookChanged, &BookCardController::bookChanged},
        MARLOWEN_BOOK_DETAILS(MARLOWEN_BOOK_CARD_RELAY)
        {&AppState::coverNoteChanged, &BookCardController::coverNoteChanged},
        {&AppState::coverNoteIsErrorChanged, &BookCardController::coverNoteIsErrorChanged},
        {&AppState::wasBoundChanged, &BookCardController::wasBoundChanged}};
#undef MARLOWEN_BOOK_CARD_RELAY
    for (const auto &[signal, own] : forwarded) {
        if (state() != nullptr)
            connect(state(), signal, this, own);
        // A new state may differ in every detail.
        Q_EMIT(this->*own)();
    }
}

bool BookCardController::isEmpty() const
{
    if (state() == nullptr)
        return true;
    const Audiobook &book = state()->book();
    return book.chapters.isEmpty() && !book.cover && book.metadata == BookMetadata();
}

bool BookCardController::isBlankTitle(const QString &title)
{
    for (const QChar character : title) {
        if (character != u'\t' && character.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

bool BookCardController::showsTitleFooter() const
{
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
    state()->setSeriesNumber(number ? QVariant(*number) : QVariant());
    // The field may still hold the typed text when the number did not change ("12a" after "12").
    Q_EMIT bookChanged();
}

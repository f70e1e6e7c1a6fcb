#include "BookCardController.h"

#include "SeriesNumberText.h"

void BookCardController::follow()
{
    if (state() != nullptr)
        connect(state(), &AppState::bookChanged, this, &BookCardController::bookChanged);
    Q_EMIT bookChanged();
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

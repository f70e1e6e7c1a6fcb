#include "BookCardController.h"

#include "SeriesNumberText.h"

BookCardController::BookCardController(QObject *parent) : QObject(parent) {}

void BookCardController::setState(AppState *state)
{
    if (state == m_state)
        return;
    if (m_state != nullptr)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state != nullptr)
        connect(state, &AppState::bookChanged, this, &BookCardController::bookChanged);
    Q_EMIT stateChanged();
    Q_EMIT bookChanged();
}

bool BookCardController::isEmpty() const
{
    if (m_state == nullptr)
        return true;
    const Audiobook &book = m_state->book();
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
    return m_state != nullptr && !m_state->book().chapters.isEmpty()
           && isBlankTitle(m_state->book().metadata.title);
}

QString BookCardController::seriesNumberText() const
{
    return m_state != nullptr ? SeriesNumberText::text(m_state->book().metadata.seriesNumber) : QString();
}

void BookCardController::setSeriesNumberText(const QString &text)
{
    if (m_state == nullptr)
        return;
    const std::optional<qint64> number = SeriesNumberText::number(text);
    m_state->setSeriesNumber(number ? QVariant(*number) : QVariant());
    // The field may still hold the typed text when the number did not change ("12a" after "12").
    Q_EMIT bookChanged();
}

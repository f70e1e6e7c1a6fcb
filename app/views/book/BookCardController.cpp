#include "BookCardController.h"

#include "SeriesNumberText.h"

#include <utility>

BookCardController::BookCardController(QObject *parent)
    : StateController(parent)
    , m_details(new KeyedValues(
          BookDetails::keyNames(),
          // Without a state, as a new book's.
          [this](const QString &key) {
              return BookDetails::value(state() != nullptr ? state()->book().metadata : BookMetadata(),
                                        BookDetails::keyNamed(key).value_or(BookDetails::Key::title));
          },
          [this](const QString &key, const QVariant &value) {
              if (state() != nullptr)
                  state()->details()->setValue(key, value);
          },
          this))
{
}

void BookCardController::follow()
{
    using Signal = void (AppState::*)();
    using Own = void (BookCardController::*)();
    static constexpr std::pair<Signal, Own> forwarded[] = {
        {&AppState::bookChanged, &BookCardController::bookChanged},
        {&AppState::coverNoteChanged, &BookCardController::coverNoteChanged},
        {&AppState::coverNoteIsErrorChanged, &BookCardController::coverNoteIsErrorChanged}};
    if (state() != nullptr)
        connect(state()->details(), &BookDetails::changed, this,
                [this](BookDetails::Key key) { m_details->refresh(BookDetails::keyName(key)); });
    // A new state may differ in every detail.
    m_details->refreshAll();
    for (const auto &[signal, own] : forwarded) {
        if (state() != nullptr)
            connect(state(), signal, this, own);
        // A new state may differ in every detail.
        Q_EMIT(this->*own)();
    }
    if (session() != nullptr)
        connect(session(), &BuildSession::wasBoundChanged, this, &BookCardController::wasBoundChanged);
    Q_EMIT wasBoundChanged();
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
    state()->details()->setValue(BookDetails::Key::seriesNumber, number ? QVariant(*number) : QVariant());
    // The field may still hold the typed text when the number did not change ("12a" after "12").
    Q_EMIT bookChanged();
}

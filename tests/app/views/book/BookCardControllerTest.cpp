/*
 * Checks that a card controller and the app state keep one value for a book detail, whichever side
 * changes it. The data function supplies the keys, and the test reaches the card's property, its
 * value and its notify signal by the name of the key. It goes through the card before it has a
 * state, then state to card, then card to book.
 */
#include "EditingFakes.h"
#include "BookCardController.h"
#include "BookDetailRows.h"
#include "QmlWarnings.h"

#include <QSignalSpy>
#include <QTest>

class BookCardControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyDetailIsShownByItsKey_data()
    {
        addBookDetailRows();
    }

    // A detail's change in the state reaches the card's value of its key, and what the card is given
    // for the key reaches the book.
    void everyDetailIsShownByItsKey()
    {
        QFETCH(int, key);
        const auto detail = BookDetails::Key(key);
        const QString name = BookDetails::keyName(detail);
        // The series number is sampled as a number, the other details as text.
        const auto sample = [&](const QString &text, qint64 number) {
            return detail == BookDetails::Key::seriesNumber ? QVariant(number) : QVariant(text);
        };
        EditingFakes::Environment fakes;
        AppState state(fakes.make());
        BookCardController card;
        // Without a state the card shows what an empty book would have.
        QCOMPARE(card.details()->value(name), BookDetails::value(BookMetadata(), detail));
        card.setState(&state);
        const QMetaObject &meta = *card.details()->metaObject();
        QSignalSpy changed(card.details(), meta.property(meta.indexOfProperty(name.toLatin1().constData())).notifySignal());

        const QVariant inState = sample(QStringLiteral("%1 in the state").arg(name), 7);
        state.details()->setValue(detail, inState);
        QCOMPARE(card.details()->value(name), inState);
        QCOMPARE(changed.count(), 1);

        // Differs from the first sample (8 after 7), so a write that never arrived would fail the
        // comparison.
        const QVariant typed = sample(QStringLiteral("%1 typed").arg(name), 8);
        QVERIFY(card.details()->setProperty(name.toLatin1().constData(), typed));
        QCOMPARE(BookDetails::value(state.book().metadata, detail), typed);
        QCOMPARE(card.details()->value(name), typed);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(BookCardControllerTest)
#include "BookCardControllerTest.moc"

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
    void everyDetailIsRelayedOrShownItsOwnWay_data()
    {
        addBookDetailRows();
    }

    // A relayed detail's change in the state is signalled by the card, which reads the new value,
    // and what the card is given reaches the book; a detail the card shows its own way has no relay.
    void everyDetailIsRelayedOrShownItsOwnWay()
    {
        QFETCH(int, key);
        const BookDetails::Detail &detail = BookDetails::all.at(std::size_t(key));
        EditingFakes::Environment fakes;
        AppState state(fakes.make());
        BookCardController card;
        card.setState(&state);
        const QMetaObject &meta = *card.metaObject();
        const int index = meta.indexOfProperty(detail.property);
        if (!detail.relayedByCard) {
            QCOMPARE(index, -1);
            return;
        }
        const QMetaProperty relay = meta.property(index);
        QVERIFY(relay.isValid() && relay.isWritable() && relay.hasNotifySignal());
        QSignalSpy changed(&card, relay.notifySignal());

        const QString inState = QStringLiteral("%1 in the state").arg(QString::fromLatin1(detail.property));
        state.setProperty(detail.property, inState);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(relay.read(&card), QVariant(inState));

        const QString typed = QStringLiteral("%1 typed").arg(QString::fromLatin1(detail.property));
        QVERIFY(relay.write(&card, typed));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(detail.read(state.book().metadata), QVariant(typed));
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(BookCardControllerTest)
#include "BookCardControllerTest.moc"

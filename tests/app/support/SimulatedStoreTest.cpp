/*
 * Checks the in-memory store used in place of a real one. A JSON catalogue becomes a list of
 * products, the store is built from that list, and its requests answer through futures that the
 * tests unwrap with StoreBackend::resultOf, which rethrows a failure. Requests finish at once
 * unless holding is on; then they wait for releaseHeld or for the store's destruction. The store
 * also records requests, asked identifiers and finished transactions for the tests to inspect.
 */
#include "SimulatedStore.h"

#include <QTest>
#include <thread>

using Product = StoreBackend::Product;
using ProductType = StoreBackend::ProductType;
using Outcome = StoreBackend::PurchaseResult::Outcome;

namespace {

// The entries are sorted neither by id nor by price, so a reader or store that reorders them is
// noticed. The "2.990" has a trailing zero that must survive reading.
const QByteArray catalogue = R"({"products": [
    {"id": "tip.b", "displayName": "Coffee", "displayPrice": "$1.99", "price": "1.99", "type": "consumable"},
    {"id": "sub.a", "displayName": "Monthly", "displayPrice": "$2.99", "price": "2.990", "type": "autoRenewable"},
    {"id": "tip.a", "displayName": "Tea", "displayPrice": "$0.99", "price": "0.99", "type": "consumable"},
    {"id": "pack", "displayName": "Pack", "displayPrice": "$5", "price": "5", "type": "other"}
]})";

// Keeps the list's order, so comparing the result checks sequence as well as membership.
QStringList identifiers(const QList<Product> &products)
{
    QStringList ids;
    for (const Product &product : products)
        ids.append(product.id);
    return ids;
}

// Turns a failed future into its message, and a successful one into an empty string. The future is
// made by the caller before the try block, so an error thrown directly by the request is not
// caught here: failures have to arrive through the future.
template <typename T>
QString failureOf(const QFuture<T> &future)
{
    try {
        StoreBackend::resultOf(future);
    } catch (const StoreBackend::Error &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Each test that needs a store creates its own, so scripts, holding and recorded requests do not
// carry over between slots.
class SimulatedStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheCatalogue();
    void refusesAMalformedCatalogue_data();
    void refusesAMalformedCatalogue();
    void offersTheAskedProductsInItsOwnOrder();
    void playsScriptedPurchases();
    void heldRequestsWaitForRelease();
    void deliversUpdatesAndEntitlements();
};

void SimulatedStoreTest::readsTheCatalogue()
{
    const QList<Product> products = SimulatedStore::readCatalogue(catalogue);
    QCOMPARE(identifiers(products), QStringList({"tip.b", "sub.a", "tip.a", "pack"}));
    QCOMPARE(products[0], (Product{"tip.b", "Coffee", "$1.99", *Decimal::fromString(u"1.99"), ProductType::consumable}));
    QCOMPARE(products[1].type, ProductType::autoRenewable);
    // Compared as text because Decimal treats 2.99 and 2.990 as equal, which would hide a lost
    // zero.
    QCOMPARE(products[1].price.toString(), QStringLiteral("2.990"));
    QCOMPARE(products[3].type, ProductType::other);
}

void SimulatedStoreTest::refusesAMalformedCatalogue_data()
{
    QTest::addColumn<QByteArray>("json");

    // A valid entry body except for its type, without braces, so the rows built from it have the
    // type as their single fault.
    const QByteArray good = R"("id": "t", "displayName": "T", "displayPrice": "$1", "price": "1")";
    QTest::newRow("not JSON") << QByteArray("{\"products\": [");
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("no products") << QByteArray("{}");
    QTest::newRow("products not a list") << QByteArray(R"({"products": {}})");
    QTest::newRow("entry not an object") << QByteArray(R"({"products": ["t"]})");
    QTest::newRow("type missing") << "{\"products\": [{" + good + "}]}";
    QTest::newRow("unknown type") << "{\"products\": [{" + good + ", \"type\": \"gift\"}]}";
    // A JSON number is a binary fraction: the price must be written as text to stay exact.
    QTest::newRow("price as number")
        << QByteArray(R"({"products": [{"id": "t", "displayName": "T", "displayPrice": "$1", "price": 1.99, "type": "other"}]})");
    QTest::newRow("price not decimal")
        << QByteArray(R"({"products": [{"id": "t", "displayName": "T", "displayPrice": "$1", "price": "1,99", "type": "other"}]})");
    QTest::newRow("empty id")
        << QByteArray(R"({"products": [{"id": "", "displayName": "T", "displayPrice": "$1", "price": "1", "type": "other"}]})");
}

void SimulatedStoreTest::refusesAMalformedCatalogue()
{
    QFETCH(QByteArray, json);
    // The exception type counts: a malformed catalogue must raise the store's own error, not give
    // an empty or partial list.
    QVERIFY_THROWS_EXCEPTION(StoreBackend::Error, SimulatedStore::readCatalogue(json));
}

void SimulatedStoreTest::offersTheAskedProductsInItsOwnOrder()
{
    SimulatedStore store(SimulatedStore::readCatalogue(catalogue));
    // The request names tip.a before tip.b, but the answer follows the catalogue. The unknown
    // identifier is left out without failing the request.
    const QFuture<QList<Product>> answer = store.products({"tip.a", "unknown", "tip.b", "pack"});
    QVERIFY(answer.isFinished());
    QCOMPARE(identifiers(StoreBackend::resultOf(answer)), QStringList({"tip.b", "tip.a", "pack"}));
    // The record keeps the request as it was asked, including the unknown identifier and the
    // caller's order.
    QCOMPARE(store.lastRequestedIdentifiers(), QStringList({"tip.a", "unknown", "tip.b", "pack"}));

    store.setProductsError(QStringLiteral("The store is offline."));
    QCOMPARE(failureOf(store.products({"tip.a"})), QStringLiteral("The store is offline."));
    // Passing no value clears the error, and the same request succeeds again. The failed request
    // is still recorded, hence three entries below.
    store.setProductsError(std::nullopt);
    QCOMPARE(StoreBackend::resultOf(store.products({"tip.a"})).size(), 1);
    QCOMPARE(store.requests(), QStringList({"products", "products", "products"}));
}

void SimulatedStoreTest::playsScriptedPurchases()
{
    SimulatedStore store(SimulatedStore::readCatalogue(catalogue));
    const Product tip = SimulatedStore::readCatalogue(catalogue).at(0);
    const QDateTime revoked = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Scripted results are used up in the order they were queued, one per purchase, so the
    // purchases below must keep this sequence.
    store.scriptPurchase(SimulatedStore::ScriptedPurchase::ending(Outcome::userCancelled));
    store.scriptPurchase(SimulatedStore::ScriptedPurchase::success(false, revoked));
    store.scriptPurchase(SimulatedStore::ScriptedPurchase::throwing(QStringLiteral("Payment declined.")));

    const StoreBackend::PurchaseResult cancelled = StoreBackend::resultOf(store.purchase(tip));
    QCOMPARE(cancelled.outcome, Outcome::userCancelled);
    // A cancelled purchase carries no verification, so code reading the transaction has to check
    // for one first.
    QCOMPARE(cancelled.verification, std::nullopt);

    const StoreBackend::PurchaseResult unverified = StoreBackend::resultOf(store.purchase(tip));
    // The outcome is success although the verification failed. The two are separate, and a caller
    // that looks at the outcome alone would accept an unverified transaction.
    QCOMPARE(unverified.outcome, Outcome::success);
    QVERIFY(unverified.verification);
    QVERIFY(!unverified.verification->verified);
    QCOMPARE(unverified.verification->transaction.productID, tip.id);
    QCOMPARE(unverified.verification->transaction.revocationDate, revoked);

    QCOMPARE(failureOf(store.purchase(tip)), QStringLiteral("Payment declined."));

    // Past the script every purchase succeeds, verified, with a transaction of its own.
    const StoreBackend::PurchaseResult plain = StoreBackend::resultOf(store.purchase(tip));
    QCOMPARE(plain.outcome, Outcome::success);
    QVERIFY(plain.verification && plain.verification->verified);
    QCOMPARE(plain.verification->transaction.revocationDate, std::nullopt);
    // Both purchases are for the same product, so the transaction id is what tells them apart.
    QVERIFY(plain.verification->transaction.id != unverified.verification->transaction.id);

    // Unwrapping the future makes a failed finish throw here. The list below then holds this
    // transaction alone, as the unverified one was not finished.
    StoreBackend::resultOf(store.finish(plain.verification->transaction));
    QCOMPARE(store.finishedTransactions(), QList<StoreBackend::Transaction>{plain.verification->transaction});
}

void SimulatedStoreTest::heldRequestsWaitForRelease()
{
    // Held by pointer so that the test can destroy the store while requests are still open.
    auto store = std::make_unique<SimulatedStore>(SimulatedStore::readCatalogue(catalogue));
    store->setHolding(true);
    const QFuture<QList<Product>> first = store->products({"tip.a"});
    const QFuture<QList<Product>> second = store->products({"tip.b"});
    QVERIFY(!first.isFinished() && !second.isFinished());
    QCOMPARE(store->heldCount(), 2);

    // Releasing from a second thread checks that futures can be completed away from the thread
    // that made the requests. The immediate join ensures the release is over before the checks.
    std::thread([&] { store->releaseHeld(); }).join();
    QVERIFY(first.isFinished() && second.isFinished());
    QCOMPARE(identifiers(StoreBackend::resultOf(first)), QStringList({"tip.a"}));
    QCOMPARE(identifiers(StoreBackend::resultOf(second)), QStringList({"tip.b"}));
    // The release empties the queue but does not turn holding off, which is why the purchase made
    // next stays pending.
    QCOMPARE(store->heldCount(), 0);

    // A store that goes away leaves nobody waiting.
    const QFuture<StoreBackend::PurchaseResult> pending = store->purchase(SimulatedStore::readCatalogue(catalogue).at(0));
    const QFuture<StoreBackend::VerificationResult> updates = store->transactionUpdates();
    QVERIFY(!pending.isFinished() && !updates.isFinished());
    // The futures outlive the store, so its destruction has to finish them; otherwise code waiting
    // on one would block for good. The purchase ends with an error rather than a made-up result.
    store.reset();
    QVERIFY(pending.isFinished() && updates.isFinished());
    QCOMPARE(failureOf(pending), QStringLiteral("The store request was cancelled."));
}

void SimulatedStoreTest::deliversUpdatesAndEntitlements()
{
    SimulatedStore store(SimulatedStore::readCatalogue(catalogue));
    // Opened before anything is sent, so both updates arrive on a stream that is already
    // listening.
    const QFuture<StoreBackend::VerificationResult> updates = store.transactionUpdates();
    const StoreBackend::VerificationResult renewal{store.newTransaction("sub.a"), true};
    // The unverified update must be delivered too, with its flag intact: judging it is left to the
    // receiver.
    const StoreBackend::VerificationResult forged{store.newTransaction("tip.a"), false};
    store.sendUpdate(renewal);
    store.sendUpdate(forged);
    // A stream that never ends: read what has arrived without waiting for its end.
    QVERIFY(!updates.isFinished());
    // Counting does not block, and it shows that both results are there before resultAt reads
    // them.
    QCOMPARE(updates.resultCount(), 2);
    QCOMPARE(updates.resultAt(0), renewal);
    QCOMPARE(updates.resultAt(1), forged);

    store.setEntitlements({renewal});
    const QFuture<StoreBackend::VerificationResult> entitlements = store.currentEntitlements();
    QVERIFY(entitlements.isFinished());
    // Calling results() waits for the future to finish, which suits this finite answer but would
    // hang on the open update stream.
    QCOMPARE(entitlements.results(), QList<StoreBackend::VerificationResult>({renewal}));
    // Only backend requests are recorded; creating transactions, sending updates and setting
    // entitlements leave no entry.
    QCOMPARE(store.requests(), QStringList({"transactionUpdates", "currentEntitlements"}));
}

QTEST_APPLESS_MAIN(SimulatedStoreTest)
#include "SimulatedStoreTest.moc"

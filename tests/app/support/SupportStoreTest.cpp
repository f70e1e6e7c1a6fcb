/*
 * Exercises SupportStore against a simulated store backend, scratch preferences and a log tail,
 * each made anew in init() for every test or data row. Most tests build a store with makeStore(),
 * drive it through calls or backend events, then compare its properties, its signals, the stored
 * flags, the backend's request list and the log. Backend state that the store reads on
 * construction, such as entitlements or the stored supporter flag, has to be set before
 * makeStore(). Holding the backend keeps requests open, so a test can look at the store in
 * mid-flight and then let the answers through with releaseHeld().
 */
#include "text/AppLinks.h"
#include "LogTail.h"
#include "ScratchPreferences.h"
#include "StoreCatalogue.h"
#include "KeySpy.h"
#include "TestSupport.h"
#include "SimulatedStore.h"
#include "support/SupportStore.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <limits>
#include <thread>

using Channel = SupportStore::Channel;
using LoadState = SupportStore::LoadState;
using Key = Preferences::Key;
using Outcome = StoreBackend::PurchaseResult::Outcome;
using Scripted = SimulatedStore::ScriptedPurchase;
using VerificationResult = StoreBackend::VerificationResult;
using StoreCatalogue::entry;
using TestSupport::waitFor;

namespace {

// The order is small, medium, large, so index 0 is the small tip; the tests rely on this when they
// name products by index.
const QStringList &tipIDs()
{
    return AppLinks::ProductID::tips();
}

const QStringList &monthlyIDs()
{
    return AppLinks::ProductID::monthly();
}

// Keeps the order of the products, so comparing the result checks sorting as well as membership.
QStringList identifiers(const QList<StoreBackend::Product> &products)
{
    QStringList ids;
    for (const StoreBackend::Product &product : products)
        ids.append(product.id);
    return ids;
}

// Collects the addresses the store asks the desktop to open.
class OpenedLinks : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices calls the handler by name, so open() has to stay a slot taking one QUrl.
    // Both schemes are needed because the review link uses macappstore while the billing links use
    // https.
    OpenedLinks()
    {
        for (const char *scheme : {"https", "macappstore"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers are registered for the whole process. Left in place, they would point at a dead
    // object when a later test opens a link.
    ~OpenedLinks() override
    {
        for (const char *scheme : {"https", "macappstore"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    QList<QUrl> links;

public Q_SLOTS:
    void open(const QUrl &url) { links.append(url); }
};

} // namespace

class SupportStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsFromTheStoredFlag_data();
    void startsFromTheStoredFlag();
    void webChannelNeverTouchesTheStore();
    void ratingSchedule_data();
    void ratingSchedule();
    void ratedAppIsNeverAskedAgain();
    void buildCountStopsAtTheLargestValue_data();
    void buildCountStopsAtTheLargestValue();
    void markSupporter_data();
    void markSupporter();
    void billingLinks_data();
    void billingLinks();

    void loadProductsSortsCheapestFirst();
    void loadProductsAgain_data();
    void loadProductsAgain();
    void emptyAnswerFails();
    void throwingRequestIsLogged();

    void purchaseClearsPurchasingID_data();
    void purchaseClearsPurchasingID();
    void oneOrderAtATime();
    void handle_data();
    void handle();
    void updatesReachOnlyALiveStore();
    void refreshEntitlements_data();
    void refreshEntitlements();
    void resumesOnTheMainThread();
    void destroyedStoreDropsItsWork();

private:
    // The store gets the fixture's preferences by reference and shares its backend, so a test's
    // store must be gone before cleanup() resets them. Local variables in the tests see to that.
    std::unique_ptr<SupportStore> makeStore(Channel channel);
    // The log lines written since init(), without their time stamps.
    QStringList newLogLines();

    std::unique_ptr<ScratchPreferences> m_preferences;
    // Shared with each store that makeStore() builds, so a test can go on scripting and inspecting
    // the backend while the store uses it. Replacing it only affects stores made afterwards.
    std::shared_ptr<SimulatedStore> m_backend;
    // Optional so that init() can start a fresh tail with emplace(), which discards the previous
    // one along with the lines it had seen.
    std::optional<LogTail> m_log;
};

void SupportStoreTest::init()
{
    // The entries are deliberately out of price order and mix both kinds of product, so sorting
    // and splitting have something to do. The large tip has the type "other" and must therefore
    // not show up among the tips.
    m_preferences = std::make_unique<ScratchPreferences>();
    // The store's own order, which equal prices keep: medium before small.
    m_backend = std::make_shared<SimulatedStore>(SimulatedStore::readCatalogue(StoreCatalogue::of({
        entry(tipIDs()[1], "1.99", "consumable"),
        entry(monthlyIDs()[2], "9.99", "autoRenewable"),
        entry(monthlyIDs()[1], "4.99", "autoRenewable"),
        entry(tipIDs()[0], "0.99", "consumable"),
        entry(monthlyIDs()[0], "4.99", "autoRenewable"),
        entry(tipIDs()[2], "4.99", "other"),
    })));
    m_log.emplace();
}

void SupportStoreTest::cleanup()
{
    m_backend.reset();
    m_preferences.reset();
}

std::unique_ptr<SupportStore> SupportStoreTest::makeStore(Channel channel)
{
    return std::make_unique<SupportStore>(channel, *m_preferences, m_backend);
}

// Renders each event as its level in brackets followed by the message, for example "[WARN] Could
// not load tips: ...", so one comparison covers level, text and number of lines.
QStringList SupportStoreTest::newLogLines()
{
    QStringList lines;
    for (const LogTail::Event &event : m_log->events())
        lines.append(QStringLiteral("[") + AppLogger::rawValue(event.level) + QStringLiteral("] ") + event.message);
    return lines;
}

void SupportStoreTest::startsFromTheStoredFlag_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<bool>("stored");

    QTest::newRow("web, no supporter") << Channel::stripe << false;
    QTest::newRow("web, supporter") << Channel::stripe << true;
    QTest::newRow("in-app, no supporter") << Channel::appStore << false;
    QTest::newRow("in-app, supporter") << Channel::appStore << true;
}

void SupportStoreTest::startsFromTheStoredFlag()
{
    QFETCH(Channel, channel);
    QFETCH(bool, stored);
    // The flag has to be stored before the store is built, since the test expects it to be there
    // right after construction. A stored flag brings back the supporter state but not the thanks.
    if (stored)
        QVERIFY(m_preferences->setValue(Key::isSupporter, true));

    const auto store = makeStore(channel);
    QCOMPARE(store->channel(), channel);
    QCOMPARE(store->isSupporter(), stored);
    QVERIFY(!store->showsThanks());
    QVERIFY(!store->asksForRating());
    QVERIFY(store->tips().isEmpty() && store->subscriptions().isEmpty());
    QCOMPARE(store->loadState(), LoadState::idle);
    QCOMPARE(store->purchasingID(), std::nullopt);
    // Only the in-app channel listens for transactions; on the web channel the optional stays
    // empty, so it must be tested before it is dereferenced.
    QCOMPARE(store->updatesTask().has_value(), channel == Channel::appStore);
    if (channel == Channel::appStore) {
        // The listener first, then the one refresh of the entitlements.
        QCOMPARE(m_backend->requests(), QStringList({"transactionUpdates", "currentEntitlements"}));
        // The listener has no end of its own while the store lives, so a finished task here would
        // mean that later renewals are missed.
        QVERIFY(!store->updatesTask()->isFinished());
    }
}

// On the web channel the in-app calls return futures that are already finished and leave the state
// untouched. The backend's request list is the proof, as it also records the calls that
// construction makes on the other channel.
void SupportStoreTest::webChannelNeverTouchesTheStore()
{
    const auto store = makeStore(Channel::stripe);
    QVERIFY(waitFor(store->loadProducts()));
    // The web store has no tips to offer, so the product is fetched from the backend directly.
    // This is the single request that the list may contain at the end.
    const StoreBackend::Product tip = StoreBackend::resultOf(m_backend->products({tipIDs()[0]})).at(0);
    // With holding on, a request that did reach the backend would stay open, and the isFinished()
    // checks below would fail instead of passing by luck.
    m_backend->setHolding(true);
    QVERIFY(store->purchase(tip).isFinished());
    QVERIFY(store->handle({m_backend->newTransaction(tip.id), true}).isFinished());
    QVERIFY(store->refreshEntitlements().isFinished());
    m_backend->sendUpdate({m_backend->newTransaction(tip.id), true});
    // Gives an update that was queued for delivery the chance to arrive before the checks.
    QCoreApplication::processEvents();

    QCOMPARE(m_backend->requests(), QStringList({"products"})); // the test's own request above
    QCOMPARE(store->loadState(), LoadState::idle);
    QCOMPARE(store->purchasingID(), std::nullopt);
    QVERIFY(!store->isSupporter());
}

void SupportStoreTest::ratingSchedule_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<bool>("asks");

    // The prompt appears at builds 1, 3 and 7 and then at every fifth build: 7 + 5 = 12, 12 + 5 =
    // 17. Running to 17 covers two of those steps and the quiet builds between them.
    const QList<qint64> asking{1, 3, 7, 12, 17};
    for (qint64 build = 1; build <= 17; ++build) {
        QTest::addRow("in-app, build %lld", build) << Channel::appStore << build << asking.contains(build);
        QTest::addRow("web, build %lld", build) << Channel::stripe << build << false;
    }
}

void SupportStoreTest::ratingSchedule()
{
    QFETCH(Channel, channel);
    QFETCH(qint64, build);
    QFETCH(bool, asks);

    // The build before this one sets the prompt as it stood, so that clearing it shows.
    const auto store = makeStore(channel);
    // Storing build - 2 and recording once leaves the count at build - 1 with the prompt set by
    // the real rule. For build 4 that is 2, then 3, which asks, so the next record has a prompt to
    // clear. Build 1 has no predecessor and starts from an unset count, which reads as 0.
    if (build > 1) {
        QVERIFY(m_preferences->setValue(Key::successfulBuilds, build - 2));
        store->recordSuccessfulBuild();
    }
    QCOMPARE(m_preferences->integerValue(Key::successfulBuilds), build - 1);
    const bool before = store->asksForRating();
    QSignalSpy changed(store.get(), &SupportStore::asksForRatingChanged);

    store->recordSuccessfulBuild();
    QCOMPARE(m_preferences->integerValue(Key::successfulBuilds), build);
    QCOMPARE(store->asksForRating(), asks);
    // The signal is expected only when the value flips. Build 3 goes from false to true and build
    // 4 back to false, one signal each; build 5 stays false and sends none.
    QCOMPARE(changed.count(), before != asks ? 1 : 0);
}

void SupportStoreTest::ratedAppIsNeverAskedAgain()
{
    // Has to exist before rateApp() runs, otherwise the review link would go to the real desktop.
    const OpenedLinks opened;
    const auto store = makeStore(Channel::appStore);
    store->recordSuccessfulBuild();
    QVERIFY(store->asksForRating());

    QSignalSpy changed(store.get(), &SupportStore::asksForRatingChanged);
    store->rateApp();
    QVERIFY(!store->asksForRating());
    QCOMPARE(changed.count(), 1);
    QVERIFY(m_preferences->boolValue(Key::hasRatedApp));
    QCOMPARE(opened.links, QList<QUrl>{AppLinks::writeReview()});

    // The range includes 3, 7, 12 and 17, which would all ask if the app had not been rated.
    // Counting itself goes on, as the final value of 17 shows.
    for (qint64 build = 2; build <= 17; ++build) {
        store->recordSuccessfulBuild();
        QVERIFY2(!store->asksForRating(), qPrintable(QString::number(build)));
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_preferences->integerValue(Key::successfulBuilds), 17);
}

// The build count must stay at the largest qint64 once it gets there, because adding one more
// would overflow a signed integer, which is undefined behaviour.
void SupportStoreTest::buildCountStopsAtTheLargestValue_data()
{
    QTest::addColumn<qint64>("stored");

    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("one below the largest") << largest - 1;
    QTest::newRow("the largest") << largest;
}

void SupportStoreTest::buildCountStopsAtTheLargestValue()
{
    QFETCH(qint64, stored);
    // This is 9223372036854775807. It ends in 7, so subtracting 7 leaves a multiple of 10 and
    // therefore of 5.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    QVERIFY(m_preferences->setValue(Key::successfulBuilds, stored));

    const auto store = makeStore(Channel::appStore);
    // Two rounds are needed: from one below, the first reaches the limit and the second must stay
    // there. Starting at the limit, neither may move it. The prompt stays on in both rounds.
    for (int build = 0; build < 2; ++build) {
        store->recordSuccessfulBuild();
        QCOMPARE(m_preferences->integerValue(Key::successfulBuilds), largest);
        // The largest value lies 5 × k above 7, so the rule asks.
        QVERIFY(store->asksForRating());
    }
}

void SupportStoreTest::markSupporter_data()
{
    QTest::addColumn<bool>("thank");

    QTest::newRow("with thanks") << true;
    QTest::newRow("without thanks") << false;
}

// The thank argument decides only whether the thanks are shown; the supporter flag is set and
// stored either way.
void SupportStoreTest::markSupporter()
{
    QFETCH(bool, thank);
    const auto store = makeStore(Channel::stripe);
    QSignalSpy supporter(store.get(), &SupportStore::isSupporterChanged);
    QSignalSpy thanks(store.get(), &SupportStore::showsThanksChanged);
    const KeySpy<Preferences> stored(m_preferences.get(), Preferences::Key::isSupporter);

    store->markSupporter(thank);
    QVERIFY(store->isSupporter());
    // Reads the flag through a second Preferences object on the same file, so a value that was
    // merely kept in memory by the first would not pass.
    QVERIFY(Preferences(settingsFile(m_preferences->filePath())).boolValue(Key::isSupporter));
    QCOMPARE(store->showsThanks(), thank);
    QCOMPARE(supporter.count(), 1);
    QCOMPARE(thanks.count(), thank ? 1 : 0);
    QCOMPARE(stored.count(), 1);

    // Marking an existing supporter again has to be silent: the signal counts and the stored key's
    // count stay where they were, even when thanks are asked for a second time.
    store->markSupporter(thank);
    QCOMPARE(supporter.count(), 1);
    QCOMPARE(thanks.count(), thank ? 1 : 0);
    QCOMPARE(stored.count(), 1);
}

void SupportStoreTest::billingLinks_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<QUrl>("link");

    QTest::newRow("web") << Channel::stripe << AppLinks::billingPortal();
    QTest::newRow("in-app") << Channel::appStore << AppLinks::appStoreSubscriptions();
}

// Each channel has its own billing page, and openBilling() passes on whether the link could be
// opened.
void SupportStoreTest::billingLinks()
{
    QFETCH(Channel, channel);
    QFETCH(QUrl, link);
    const OpenedLinks opened;
    const auto store = makeStore(channel);
    QVERIFY(store->openBilling());
    QCOMPARE(opened.links, QList<QUrl>{link});
    QCOMPARE(store->billingLink(), link);

    // The browser's answer is the store's.
    store->setLinkOpener([](const QUrl &) { return false; });
    QVERIFY(!store->openBilling());
    QCOMPARE(opened.links, QList<QUrl>{link});
}

void SupportStoreTest::loadProductsSortsCheapestFirst()
{
    const auto store = makeStore(Channel::appStore);
    QList<LoadState> states;
    // Reads the state inside the slot, so the list shows what a listener sees at each signal,
    // including the passing loading state that a check at the end would miss.
    connect(store.get(), &SupportStore::loadStateChanged, this, [&] { states.append(store->loadState()); });
    QSignalSpy tipsChanged(store.get(), &SupportStore::tipsChanged);

    QVERIFY(waitFor(store->loadProducts()));
    // Tips and subscriptions are asked for in one request, tips first, and sorted into their two
    // lists when the answer comes.
    QCOMPARE(m_backend->lastRequestedIdentifiers(), tipIDs() + monthlyIDs());
    QCOMPARE(states, QList<LoadState>({LoadState::loading, LoadState::loaded}));
    QCOMPARE(identifiers(store->tips()), QStringList({tipIDs()[0], tipIDs()[1]}));
    QCOMPARE(store->tips()[0].price.toString(), QStringLiteral("0.99"));
    QCOMPARE(store->tips()[0].displayPrice, QStringLiteral("$0.99"));
    QCOMPARE(store->tips()[0].displayName, "Name of " + tipIDs()[0]);
    // Medium and small cost the same and keep the store's order; "other" products are dropped.
    QCOMPARE(identifiers(store->subscriptions()), QStringList({monthlyIDs()[1], monthlyIDs()[0], monthlyIDs()[2]}));
    QCOMPARE(tipsChanged.count(), 1);
}

void SupportStoreTest::loadProductsAgain_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("requests");
    QTest::addColumn<LoadState>("state");

    QTest::newRow("while loading") << "held" << 1 << LoadState::loaded;
    QTest::newRow("after a success") << "success" << 1 << LoadState::loaded;
    QTest::newRow("after a failure") << "failure" << 2 << LoadState::loaded;
}

// A second loadProducts() must not send another request while the first is open or after it
// succeeded; only a failure may be retried. The requests column counts both calls together.
void SupportStoreTest::loadProductsAgain()
{
    QFETCH(QString, first);
    QFETCH(int, requests);
    QFETCH(LoadState, state);

    const auto store = makeStore(Channel::appStore);
    // Error and holding have to be set before the first load, since they decide how that request
    // ends. Construction is already over, so holding does not catch the store's own startup
    // requests.
    m_backend->setProductsError(first == "failure" ? std::optional(QStringLiteral("Offline")) : std::nullopt);
    m_backend->setHolding(first == "held");
    const QFuture<void> firstLoad = store->loadProducts();
    if (first != "held")
        QVERIFY(waitFor(firstLoad));
    else
        QCOMPARE(store->loadState(), LoadState::loading);

    // Clears the error so that the retry in the failure row can succeed and bring that row to
    // loaded as well.
    m_backend->setProductsError(std::nullopt);
    QSignalSpy stateChanged(store.get(), &SupportStore::loadStateChanged);
    const QFuture<void> second = store->loadProducts();
    // When there is nothing to do, the second call returns a finished future and sends no state
    // signal, even though the first load may still be open.
    if (first != "failure") {
        QVERIFY(second.isFinished());
        QCOMPARE(stateChanged.count(), 0);
    }
    m_backend->setHolding(false);
    m_backend->releaseHeld();
    QVERIFY(waitFor(firstLoad));
    QVERIFY(waitFor(second));
    // Counts only the product requests, because the list also contains the listener and the
    // entitlement refresh from construction.
    QCOMPARE(m_backend->requests().count(QStringLiteral("products")), requests);
    QCOMPARE(store->loadState(), state);
    QCOMPARE(store->tips().size(), 2);
}

void SupportStoreTest::emptyAnswerFails()
{
    // The backend is swapped before the store is made, as the store keeps the one it was given.
    // The only product here is one the store never asks for, so the request succeeds with an empty
    // answer, which counts as a failed load.
    m_backend = std::make_shared<SimulatedStore>(SimulatedStore::readCatalogue(StoreCatalogue::of({entry("elsewhere", "1", "consumable")})));
    const auto store = makeStore(Channel::appStore);
    QSignalSpy tipsChanged(store.get(), &SupportStore::tipsChanged);
    QVERIFY(waitFor(store->loadProducts()));
    QCOMPARE(store->loadState(), LoadState::failed);
    QVERIFY(store->tips().isEmpty());
    QVERIFY(store->subscriptions().isEmpty());
    QCOMPARE(tipsChanged.count(), 0);
}

void SupportStoreTest::throwingRequestIsLogged()
{
    const auto store = makeStore(Channel::appStore);
    m_backend->setProductsError(QStringLiteral("The store is offline."));
    QSignalSpy tipsChanged(store.get(), &SupportStore::tipsChanged);
    QSignalSpy subscriptionsChanged(store.get(), &SupportStore::subscriptionsChanged);

    QVERIFY(waitFor(store->loadProducts()));
    QCOMPARE(store->loadState(), LoadState::failed);
    QVERIFY(store->tips().isEmpty() && store->subscriptions().isEmpty());
    // The lists were empty before and stay so, and a failed load must not announce a change that
    // did not happen.
    QCOMPARE(tipsChanged.count() + subscriptionsChanged.count(), 0);
    QCOMPARE(newLogLines(), QStringList{"[WARN] Could not load tips: The store is offline."});
}

// Only a verified success makes a supporter and writes the purchase line. Cancelled, pending,
// other and unverified endings are silent, while a thrown error is logged as a warning with its
// text.
void SupportStoreTest::purchaseClearsPurchasingID_data()
{
    QTest::addColumn<Scripted>("script");
    QTest::addColumn<bool>("supporter");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("success") << Scripted::success(true) << true << QStringList{"[INFO] Tip purchased: " + tipIDs()[0]};
    QTest::newRow("unverified success") << Scripted::success(false) << false << QStringList();
    QTest::newRow("cancelled") << Scripted::ending(Outcome::userCancelled) << false << QStringList();
    QTest::newRow("pending") << Scripted::ending(Outcome::pending) << false << QStringList();
    QTest::newRow("other") << Scripted::ending(Outcome::other) << false << QStringList();
    QTest::newRow("throws") << Scripted::throwing(QStringLiteral("Payment declined.")) << false
                            << QStringList{"[WARN] Tip purchase failed: Payment declined."};
}

void SupportStoreTest::purchaseClearsPurchasingID()
{
    QFETCH(Scripted, script);
    QFETCH(bool, supporter);
    QFETCH(QStringList, log);

    const auto store = makeStore(Channel::appStore);
    QVERIFY(waitFor(store->loadProducts()));
    m_backend->scriptPurchase(script);
    QList<std::optional<QString>> ids;
    connect(store.get(), &SupportStore::purchasingIDChanged, this, [&] { ids.append(store->purchasingID()); });

    QVERIFY(waitFor(store->purchase(store->tips()[0])));
    // However the order ends, the identifier is set once and cleared once, so the interface is not
    // left showing a purchase in progress. The extra parentheses keep the macro from splitting the
    // braced list at its commas.
    QCOMPARE(ids, (QList<std::optional<QString>>{tipIDs()[0], std::nullopt}));
    QCOMPARE(store->isSupporter(), supporter);
    QCOMPARE(store->showsThanks(), supporter);
    // A transaction is finished only after a verified success. The unverified one remains
    // unfinished, although the backend reported a purchase.
    QCOMPARE(m_backend->finishedTransactions().size(), supporter ? 1 : 0);
    QCOMPARE(newLogLines(), log);
}

// While an order is open, a second purchase() is dropped, not queued: it returns a finished
// future, sends no request and leaves the first order's identifier in place.
void SupportStoreTest::oneOrderAtATime()
{
    const auto store = makeStore(Channel::appStore);
    QVERIFY(waitFor(store->loadProducts()));
    m_backend->setHolding(true);
    QSignalSpy changed(store.get(), &SupportStore::purchasingIDChanged);

    const QFuture<void> first = store->purchase(store->tips()[1]);
    QCOMPARE(store->purchasingID(), tipIDs()[1]);
    const QFuture<void> second = store->purchase(store->tips()[0]);
    QVERIFY(second.isFinished());
    QCOMPARE(store->purchasingID(), tipIDs()[1]);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_backend->requests().count(QStringLiteral("purchase")), 1);

    m_backend->setHolding(false);
    m_backend->releaseHeld();
    QVERIFY(waitFor(first));
    QCOMPARE(store->purchasingID(), std::nullopt);
    // One signal for setting the identifier and one for clearing it; the dropped order added none.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m_backend->finishedTransactions().at(0).productID, tipIDs()[1]);
}

// Verification comes first: an unverified transaction is neither marked nor finished, revoked or
// not. A verified but revoked one is finished without making a supporter, and only verified and
// unrevoked does both.
void SupportStoreTest::handle_data()
{
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("revoked");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("finished");

    QTest::newRow("unverified") << false << false << false << false;
    QTest::newRow("unverified, revoked") << false << true << false << false;
    QTest::newRow("verified, revoked") << true << true << false << true;
    QTest::newRow("verified") << true << false << true << true;
}

void SupportStoreTest::handle()
{
    QFETCH(bool, verified);
    QFETCH(bool, revoked);
    QFETCH(bool, marked);
    QFETCH(bool, finished);

    const auto store = makeStore(Channel::appStore);
    // The rows vary only in whether a revocation date is present, so a fixed date is enough.
    const std::optional<QDateTime> revocation =
        revoked ? std::optional(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)) : std::nullopt;
    const StoreBackend::Transaction transaction = m_backend->newTransaction(monthlyIDs()[2], revocation);

    QVERIFY(waitFor(store->handle({transaction, verified})));
    QCOMPARE(store->isSupporter(), marked);
    QCOMPARE(m_preferences->boolValue(Key::isSupporter), marked);
    QCOMPARE(store->showsThanks(), marked);
    QCOMPARE(m_backend->finishedTransactions(),
             finished ? QList<StoreBackend::Transaction>{transaction} : QList<StoreBackend::Transaction>{});
    QCOMPARE(newLogLines(), marked ? QStringList{"[INFO] Tip purchased: " + monthlyIDs()[2]} : QStringList());
}

void SupportStoreTest::updatesReachOnlyALiveStore()
{
    // Builds a store and destroys it at once, so its listener has been started but has no store
    // left to work for.
    makeStore(Channel::appStore).reset();
    const auto store = makeStore(Channel::appStore);
    QSignalSpy supporter(store.get(), &SupportStore::isSupporterChanged);

    const StoreBackend::Transaction renewal = m_backend->newTransaction(monthlyIDs()[0]);
    m_backend->sendUpdate({renewal, true});
    // Updates arrive through the event loop, which wait() runs until the signal comes or its
    // timeout ends.
    QVERIFY(supporter.wait());
    QVERIFY(store->showsThanks());
    // The first store's listener still took the update, but only the live store handled it.
    QCOMPARE(m_backend->finishedTransactions(), QList<StoreBackend::Transaction>{renewal});
    QCOMPARE(newLogLines(), QStringList{"[INFO] Tip purchased: " + monthlyIDs()[0]});
}

void SupportStoreTest::refreshEntitlements_data()
{
    QTest::addColumn<bool>("storedBefore");
    QTest::addColumn<QList<bool>>("verified");
    QTest::addColumn<QList<bool>>("revoked");
    QTest::addColumn<bool>("supporter");

    QTest::newRow("none") << false << QList<bool>{} << QList<bool>{} << false;
    QTest::newRow("valid") << false << QList<bool>{true} << QList<bool>{false} << true;
    QTest::newRow("revoked") << false << QList<bool>{true} << QList<bool>{true} << false;
    QTest::newRow("unverified") << false << QList<bool>{false} << QList<bool>{false} << false;
    // An unverified entry, then a revoked one, then a valid one: the first two must be passed over
    // without ending the search.
    QTest::newRow("skipped then valid") << false << QList<bool>{false, true, true} << QList<bool>{false, true, false}
                                        << true;
    // Refreshing can only add the supporter flag. Someone who was a supporter stays one, even when
    // the sole entitlement has been revoked.
    QTest::newRow("never cleared") << true << QList<bool>{true} << QList<bool>{true} << true;
}

void SupportStoreTest::refreshEntitlements()
{
    QFETCH(bool, storedBefore);
    QFETCH(QList<bool>, verified);
    QFETCH(QList<bool>, revoked);
    QFETCH(bool, supporter);

    if (storedBefore)
        QVERIFY(m_preferences->setValue(Key::isSupporter, true));
    QList<VerificationResult> entitlements;
    // The two lists run in parallel, one entry per entitlement, and each takes its product from
    // monthlyIDs(), so a row can have three entries at most.
    for (qsizetype index = 0; index < verified.size(); ++index) {
        const std::optional<QDateTime> revocation =
            revoked[index] ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt;
        entitlements.append({m_backend->newTransaction(monthlyIDs()[index], revocation), verified[index]});
    }
    // Has to come before makeStore(), because the store starts its own refresh during
    // construction.
    m_backend->setEntitlements(entitlements);

    // The store refreshes once by itself; a second refresh ends after the first.
    const auto store = makeStore(Channel::appStore);
    QSignalSpy changed(store.get(), &SupportStore::isSupporterChanged);
    QVERIFY(waitFor(store->refreshEntitlements()));
    QCOMPARE(store->isSupporter(), supporter);
    QCOMPARE(m_preferences->boolValue(Key::isSupporter), supporter);
    // The spy is attached after construction and still expects the change, so the startup refresh
    // has to deliver its result later. With both refreshes finding the same entitlement there is
    // still only one signal.
    QCOMPARE(changed.count(), supporter && !storedBefore ? 1 : 0);
    // Unlike handle(), a refresh only restores what is already owned: it shows no thanks and
    // finishes no transaction.
    QVERIFY(!store->showsThanks());
    QVERIFY(m_backend->finishedTransactions().isEmpty());
}

void SupportStoreTest::resumesOnTheMainThread()
{
    const auto store = makeStore(Channel::appStore);
    QList<QThread *> threads;
    // Runs by direct connection, that is on the thread that emits. A queued call would run on the
    // receiver's thread and hide a signal sent from the wrong one.
    const auto record = [&] { threads.append(QThread::currentThread()); };
    connect(store.get(), &SupportStore::loadStateChanged, this, record, Qt::DirectConnection);
    connect(store.get(), &SupportStore::purchasingIDChanged, this, record, Qt::DirectConnection);
    connect(store.get(), &SupportStore::isSupporterChanged, this, record, Qt::DirectConnection);

    m_backend->setHolding(true);
    const QFuture<void> load = store->loadProducts();
    // The temporary thread joins when it is destroyed at the end of the statement, so the release
    // has happened on another thread before the next line runs.
    std::jthread([&] { m_backend->releaseHeld(); });
    QVERIFY(waitFor(load));
    QCOMPARE(store->loadState(), LoadState::loaded);

    // Holding is still on, so the order needs two releases: one for the purchase and one for
    // finishing its transaction, which is requested only after the store has resumed.
    const QFuture<void> purchase = store->purchase(store->tips()[0]);
    std::jthread([&] { m_backend->releaseHeld(); });
    QTRY_COMPARE(m_backend->heldCount(), 1); // the finish of the bought tip
    std::jthread([&] { m_backend->releaseHeld(); });
    QVERIFY(waitFor(purchase));
    QVERIFY(store->isSupporter());

    // loading, loaded; purchasing, supporter, done purchasing.
    QCOMPARE(threads.size(), 5);
    for (QThread *thread : threads)
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

// Destroys the store while an order is open. The late answer must end the future as cancelled,
// without finishing the transaction or writing the supporter flag.
void SupportStoreTest::destroyedStoreDropsItsWork()
{
    auto store = makeStore(Channel::appStore);
    QVERIFY(waitFor(store->loadProducts()));
    m_backend->setHolding(true);
    const QFuture<void> purchase = store->purchase(store->tips()[0]);
    store.reset();

    m_backend->setHolding(false);
    m_backend->releaseHeld();
    QVERIFY(waitFor(purchase));
    QVERIFY(purchase.isCanceled());
    QVERIFY(m_backend->finishedTransactions().isEmpty());
    QVERIFY(!m_preferences->boolValue(Key::isSupporter));
}

// Creates an application object, which the event loop behind the waiting checks needs. The moc
// include below is required because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(SupportStoreTest)
#include "SupportStoreTest.moc"

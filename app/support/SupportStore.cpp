/*
 * Keeps the supporter state and runs the store requests as continuations on futures, so callers
 * get a future at once instead of waiting. Purchases and the store's own transaction updates meet
 * in handle(), which marks the supporter and then finishes the transaction with the store.
 * Entitlements take a shorter path that sets the supporter flag without thanks. On the stripe
 * channel the store operations return a finished future before they reach the backend, which is
 * null there.
 */
#include "SupportStore.h"

#include "text/AppLinks.h"
#include "state/FutureContinuation.h"
#include "state/Observed.h"
#include "state/Preferences.h"
#include "model/AppLogger.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <algorithm>
#include <limits>

using namespace FutureContinuation;
using Key = Preferences::Key;
using ProductType = StoreBackend::ProductType;
using PurchaseOutcome = StoreBackend::PurchaseResult::Outcome;

namespace {

// Unwraps the value type of a QFuture, so that request() can build a failed future of the same
// type the call would have given.
template <typename Future>
struct FutureResult;
template <typename T>
struct FutureResult<QFuture<T>>
{
    using Type = T;
};

// A backend call that throws at once fails its future instead, like one that fails later.
template <typename Call>
auto request(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (...) {
        return failed<typename FutureResult<decltype(call())>::Type>(std::current_exception());
    }
}

// Walks the store's transaction updates for as long as they come and hands each to the store while
// the store exists. It belongs to the application object, not to the store, so it outlives a store
// and goes on consuming updates without handling them.
class UpdatesListener : public QObject
{
public:
    UpdatesListener(SupportStore *store, StoreBackend &backend)
        : QObject(QCoreApplication::instance())
        , m_store(store)
    {
        // The application object must exist by now: it is the parent that deletes a listener whose
        // updates never end.
        Q_ASSERT(parent());
        m_task.start();
        forEachResult(
            this, request([&backend] { return backend.transactionUpdates(); }),
            [this](const StoreBackend::VerificationResult &update) {
                if (m_store)
                    m_store->handle(update);
            },
            [this] {
                // Finished explicitly, because a QPromise destroyed while unfinished cancels its
                // future.
                m_task.finish();
                deleteLater();
            });
    }

    QFuture<void> task() { return m_task.future(); }

private:
    // Turns null by itself when the store is destroyed, which the update callback tests before
    // each use.
    QPointer<SupportStore> m_store;
    QPromise<void> m_task;
};

QList<StoreBackend::Product> cheapestFirst(const QList<StoreBackend::Product> &products, ProductType type)
{
    QList<StoreBackend::Product> chosen;
    std::copy_if(products.begin(), products.end(), std::back_inserter(chosen),
                 [type](const StoreBackend::Product &product) { return product.type == type; });
    // The sort must be stable to keep products of one price in the store's order; prices compare
    // by value, so 1.5 and 1.50 tie.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const StoreBackend::Product &a, const StoreBackend::Product &b) { return a.price < b.price; });
    return chosen;
}

} // namespace

SupportStore::SupportStore(Channel channel, Preferences &preferences, std::shared_ptr<StoreBackend> backend,
                           QObject *parent)
    : QObject(parent)
    , m_channel(channel)
    , m_preferences(preferences)
    , m_backend(channel == Channel::appStore ? std::move(backend) : nullptr)
    , m_log(AppLogger::shared())
    , m_isSupporter(preferences.boolValue(Key::isSupporter))
    , m_linkOpener([](const QUrl &link) { return QDesktopServices::openUrl(link); })
{
    if (m_channel == Channel::stripe)
        return;
    Q_ASSERT(m_backend);
    // Comes after the members are initialised, since results lead to handle() and
    // storeSupporter(). The listener makes itself a child of the application object, so only its
    // future is kept here.
    m_updatesTask = (new UpdatesListener(this, *m_backend))->task();
    refreshEntitlements();
}

void SupportStore::setShowsThanks(bool showsThanks)
{
    assignIfChanged(m_showsThanks, showsThanks, &SupportStore::showsThanksChanged, this);
}

// Only ever sets the flag: a revoked transaction is passed over by the callers and does not clear
// it.
void SupportStore::storeSupporter()
{
    assignIfChanged(m_isSupporter, true, &SupportStore::isSupporterChanged, this);
    m_preferences.setValue(Key::isSupporter, true);
}

void SupportStore::markSupporter(bool thank)
{
    storeSupporter();
    if (thank)
        setShowsThanks(true);
}

// Due at builds 1, 3 and 7, then at every fifth: 12, 17, 22. The test for more than 7 is needed
// because (2 - 7) % 5 is 0 as well, which would make build 2 due.
bool SupportStore::ratingIsDue(qint64 builds)
{
    return builds == 1 || builds == 3 || builds == 7 || (builds > 7 && (builds - 7) % 5 == 0);
}

void SupportStore::recordSuccessfulBuild()
{
    // The count stops at the largest value rather than overflowing.
    const qint64 stored = m_preferences.integerValue(Key::successfulBuilds);
    const qint64 builds = stored < std::numeric_limits<qint64>::max() ? stored + 1 : stored;
    m_preferences.setValue(Key::successfulBuilds, builds);

    // Builds are counted on both channels, but only appStore asks. A build that is not due also
    // withdraws an unanswered request: build 1 asks, build 2 sets it back to false.
    const bool due = m_channel == Channel::appStore && !m_preferences.boolValue(Key::hasRatedApp) && ratingIsDue(builds);
    assignIfChanged(m_asksForRating, due, &SupportStore::asksForRatingChanged, this);
}

void SupportStore::rateApp()
{
    // Stored whether or not the link opens, so later builds do not ask again.
    m_preferences.setValue(Key::hasRatedApp, true);
    assignIfChanged(m_asksForRating, false, &SupportStore::asksForRatingChanged, this);
    openLink(AppLinks::writeReview());
}

bool SupportStore::openBilling()
{
    return openLink(billingLink());
}

QUrl SupportStore::billingLink() const
{
    return m_channel == Channel::appStore ? AppLinks::appStoreSubscriptions() : AppLinks::billingPortal();
}

bool SupportStore::openLink(const QUrl &link)
{
    return m_linkOpener(link);
}

void SupportStore::setLoadState(LoadState state)
{
    assignIfChanged(m_loadState, state, &SupportStore::loadStateChanged, this);
}

void SupportStore::setPurchasingID(std::optional<QString> identifier)
{
    assignIfChanged(m_purchasingID, std::move(identifier), &SupportStore::purchasingIDChanged, this);
}

void SupportStore::applyProducts(const QList<Product> &products)
{
    assignIfChanged(m_tips, cheapestFirst(products, ProductType::consumable), &SupportStore::tipsChanged, this);
    assignIfChanged(m_subscriptions, cheapestFirst(products, ProductType::autoRenewable),
                    &SupportStore::subscriptionsChanged, this);
    // Set after both lists, so they are already filled when the state becomes loaded. An empty
    // answer counts as failed, which leaves loadProducts() free to try again.
    setLoadState(products.isEmpty() ? LoadState::failed : LoadState::loaded);
}

QFuture<void> SupportStore::loadProducts()
{
    // Only idle and failed go on. A call made while loading gets a future that is already
    // finished, not the one of the running request.
    if (m_channel == Channel::stripe || m_loadState == LoadState::loading || m_loadState == LoadState::loaded)
        return finished();
    setLoadState(LoadState::loading);

    const QStringList identifiers = AppLinks::ProductID::tips() + AppLinks::ProductID::monthly();
    auto done = startedPromise();
    // request() runs its lambda before it returns, so capturing locals by reference is enough
    // there; the continuation may run later and holds its captures by value.
    whenFinished(this, request([&] { return m_backend->products(identifiers); }),
                 [this, done](const QFuture<QList<Product>> &answer) {
                     try {
                         applyProducts(StoreBackend::resultOf(answer));
                     } catch (...) {
                         m_log.warning(QStringLiteral("Could not load tips: ")
                                       + StoreBackend::errorText(std::current_exception()));
                         setLoadState(LoadState::failed);
                     }
                     // Reached after success and failure alike: the future tells that loading
                     // ended, and loadState tells how.
                     done->finish();
                 });
    return done->future();
}

QFuture<void> SupportStore::purchase(const Product &product)
{
    // One purchase at a time: the identifier set below makes a second call return here until the
    // first has ended.
    if (m_channel == Channel::stripe || m_purchasingID)
        return finished();
    setPurchasingID(product.id);

    auto done = startedPromise();
    // Shared by the paths that end the purchase. The identifier is cleared before the future
    // finishes, so whoever waited on it can start another purchase.
    const auto end = [this, done] {
        setPurchasingID(std::nullopt);
        done->finish();
    };
    whenFinished(this, request([&] { return m_backend->purchase(product); }),
                 [this, end](const QFuture<StoreBackend::PurchaseResult> &answer) {
                     std::optional<VerificationResult> verification;
                     try {
                         const StoreBackend::PurchaseResult result = StoreBackend::resultOf(answer);
                         if (result.outcome == PurchaseOutcome::success)
                             verification = result.verification;
                     } catch (...) {
                         m_log.warning(QStringLiteral("Tip purchase failed: ")
                                       + StoreBackend::errorText(std::current_exception()));
                     }
                     // Cancelled, pending and failed purchases end here without thanks; a later
                     // approval comes in through the transaction updates.
                     if (!verification)
                         return end();
                     // The purchase counts as running until the store has answered the finish
                     // request. An unverified result gets a finished future from handle() and ends
                     // unmarked.
                     whenFinished(this, handle(*verification), [end](const QFuture<void> &) { end(); });
                 });
    return done->future();
}

QFuture<void> SupportStore::handle(const VerificationResult &result)
{
    // An unverified transaction is neither marked nor finished with the store.
    if (m_channel == Channel::stripe || !result.verified)
        return finished();
    const StoreBackend::Transaction &transaction = result.transaction;
    // A revoked transaction earns no thanks but is still finished below. For the others the
    // supporter flag is stored before the store is told of the delivery.
    if (!transaction.revocationDate) {
        m_log.info(QStringLiteral("Tip purchased: ") + transaction.productID);
        markSupporter(true);
    }

    auto done = startedPromise();
    // Finishing cannot fail in a way the store could act on: either way the work has ended.
    whenFinished(this, request([&] { return m_backend->finish(transaction); }),
                 [done](const QFuture<void> &) { done->finish(); });
    return done->future();
}

QFuture<void> SupportStore::refreshEntitlements()
{
    if (m_channel == Channel::stripe)
        return finished();
    auto done = startedPromise();
    forEachResult(
        this, request([&] { return m_backend->currentEntitlements(); }),
        [this](const VerificationResult &entitlement) {
            // Uses storeSupporter() and not markSupporter(true), so the refresh at each
            // construction does not bring up the thanks again.
            if (entitlement.verified && !entitlement.transaction.revocationDate)
                storeSupporter();
        },
        [done] { done->finish(); });
    return done->future();
}

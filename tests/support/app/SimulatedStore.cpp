/*
 * Plays a store in memory, answering from a catalogue and from what the test has scripted. A
 * request notes its name and, apart from the update stream, passes a reply to answer(), which runs
 * it at once or, while holding is on, keeps it for releaseHeld(). One mutex guards the state that
 * changes; replies run outside it, since they may lock it again.
 */
#include "SimulatedStore.h"

#include "model/JsonObjectReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace {

// The match is exact, case included: "Consumable" gives nullopt, which makes readProduct() refuse
// the entry.
std::optional<StoreBackend::ProductType> productType(const QString &raw)
{
    using Type = StoreBackend::ProductType;
    static const std::pair<QLatin1StringView, Type> types[] = {
        {QLatin1StringView("consumable"), Type::consumable},
        {QLatin1StringView("autoRenewable"), Type::autoRenewable},
        {QLatin1StringView("other"), Type::other},
    };
    for (const auto &[name, type] : types) {
        if (raw == name)
            return type;
    }
    return std::nullopt;
}

StoreBackend::Error catalogueError(qsizetype index)
{
    return StoreBackend::Error(QStringLiteral("The catalogue's product %1 is not valid.").arg(index));
}

StoreBackend::Product readProduct(const QJsonValue &value, qsizetype index)
{
    if (!value.isObject())
        throw catalogueError(index);
    JsonObjectReader reader(value.toObject());
    StoreBackend::Product product;
    product.id = reader.requiredString(QStringLiteral("id"));
    product.displayName = reader.requiredString(QStringLiteral("displayName"));
    product.displayPrice = reader.requiredString(QStringLiteral("displayPrice"));
    const std::optional<Decimal> price = Decimal::fromString(reader.requiredString(QStringLiteral("price")));
    const std::optional<StoreBackend::ProductType> type = productType(reader.requiredString(QStringLiteral("type")));
    // One check after all the reads; a single bad product makes the whole catalogue fail.
    if (!reader.ok() || product.id.isEmpty() || !price || !type)
        throw catalogueError(index);
    product.price = *price;
    product.type = *type;
    return product;
}

template <typename T>
QFuture<T> readyFuture(const std::shared_ptr<QPromise<T>> &promise)
{
    // Started before it is handed out, so that the future counts as running until the reply
    // finishes it, even while that reply is held.
    promise->start();
    return promise->future();
}

} // namespace

QList<StoreBackend::Product> SimulatedStore::readCatalogue(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("The catalogue is not JSON: ") + parseError.errorString());
    const QJsonValue entries = document.object().value(QStringLiteral("products"));
    if (!document.isObject() || !entries.isArray())
        throw Error(QStringLiteral("The catalogue has no list of products."));

    QList<Product> catalogue;
    const QJsonArray array = entries.toArray();
    for (qsizetype index = 0; index < array.size(); ++index)
        catalogue.append(readProduct(array.at(index), index));
    return catalogue;
}

SimulatedStore::SimulatedStore(QList<Product> catalogue)
    : m_catalogue(std::move(catalogue))
{
    m_updates.start();
}

SimulatedStore::~SimulatedStore()
{
    // The held replies own their promises; dropping them cancels those futures.
    std::vector<std::function<void()>> held;
    {
        // Only the swap needs the lock; `held` is destroyed after its release, so that
        // continuations set off by the cancelling do not run with the mutex taken.
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
}

void SimulatedStore::answer(std::function<void()> reply)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_holding) {
            m_held.push_back(std::move(reply));
            return;
        }
    }
    // Runs on the caller's thread with the mutex free, as the reply of finish() locks it. Without
    // holding, a request's future is thus finished before the request returns.
    reply();
}

template <typename T>
QFuture<T> SimulatedStore::answerWith(const std::optional<QString> &error, const T &value)
{
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = readyFuture(promise);
    answer([promise, error, value] {
        if (error)
            promise->setException(std::make_exception_ptr(Error(*error)));
        else
            promise->addResult(value);
        promise->finish();
    });
    return future;
}

QFuture<QList<StoreBackend::Product>> SimulatedStore::products(const QStringList &identifiers)
{
    std::optional<QString> error;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(QStringLiteral("products"));
        m_lastRequestedIdentifiers = identifiers;
        // Copied now, so that a later setProductsError() leaves a held reply as it is. Unlike a
        // purchase script, the error stays for the requests that follow.
        error = m_productsError;
    }
    QList<Product> offered;
    for (const Product &product : m_catalogue) {
        // The catalogue sets the order and unknown identifiers are dropped: asking a catalogue of
        // a, b, c for c, x, a offers a, c.
        if (identifiers.contains(product.id))
            offered.append(product);
    }

    return answerWith(error, offered);
}

// Uses up the oldest script, or a default ScriptedPurchase when none is left. A success does not
// enter the entitlements or the updates; the test sets those itself.
QFuture<StoreBackend::PurchaseResult> SimulatedStore::purchase(const Product &product)
{
    ScriptedPurchase script;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(QStringLiteral("purchase"));
        if (!m_purchaseScript.empty()) {
            script = m_purchaseScript.front();
            m_purchaseScript.erase(m_purchaseScript.begin());
        }
    }
    PurchaseResult result;
    result.outcome = script.outcome;
    // Stays outside the locked block because newTransaction() locks the mutex itself. With a
    // scripted error, a success outcome still uses up a transaction number.
    if (script.outcome == PurchaseResult::Outcome::success)
        result.verification = VerificationResult{newTransaction(product.id, script.revocationDate), script.verified};

    return answerWith(script.error, result);
}

QFuture<void> SimulatedStore::finish(const Transaction &transaction)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(QStringLiteral("finish"));
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = readyFuture(promise);
    answer([this, promise, transaction] {
        {
            std::lock_guard lock(m_mutex);
            // Recorded when the reply runs: while it is held, requests() already lists "finish"
            // but the transaction is not yet among the finished ones.
            m_finished.append(transaction);
        }
        promise->finish();
    });
    return future;
}

QFuture<StoreBackend::VerificationResult> SimulatedStore::transactionUpdates()
{
    std::lock_guard lock(m_mutex);
    m_requests.append(QStringLiteral("transactionUpdates"));
    // The futures returned here share one stream, so updates sent before the call are among the
    // results too.
    return m_updates.future();
}

QFuture<StoreBackend::VerificationResult> SimulatedStore::currentEntitlements()
{
    auto promise = std::make_shared<QPromise<VerificationResult>>();
    QList<VerificationResult> entitlements;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(QStringLiteral("currentEntitlements"));
        entitlements = m_entitlements;
    }
    QFuture<VerificationResult> future = readyFuture(promise);
    answer([promise, entitlements] {
        for (const VerificationResult &entitlement : entitlements)
            promise->addResult(entitlement);
        promise->finish();
    });
    return future;
}

void SimulatedStore::setProductsError(std::optional<QString> message)
{
    std::lock_guard lock(m_mutex);
    m_productsError = std::move(message);
}

void SimulatedStore::scriptPurchase(const ScriptedPurchase &script)
{
    std::lock_guard lock(m_mutex);
    m_purchaseScript.push_back(script);
}

void SimulatedStore::setEntitlements(const QList<VerificationResult> &entitlements)
{
    std::lock_guard lock(m_mutex);
    m_entitlements = entitlements;
}

void SimulatedStore::sendUpdate(const VerificationResult &update)
{
    std::lock_guard lock(m_mutex);
    // Goes straight to the stream, past answer(), so holding does not delay it.
    m_updates.addResult(update);
}

StoreBackend::Transaction SimulatedStore::newTransaction(const QString &productID, std::optional<QDateTime> revocationDate)
{
    std::lock_guard lock(m_mutex);
    return Transaction{m_nextTransactionID++, productID, std::move(revocationDate)};
}

// Switching holding off leaves replies already held waiting for releaseHeld(), so newer ones can
// overtake them.
void SimulatedStore::setHolding(bool holding)
{
    std::lock_guard lock(m_mutex);
    m_holding = holding;
}

int SimulatedStore::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_held.size());
}

// Runs the held replies in the order they were held. Holding itself stays as it was: while it is
// on, a request made from within a reply is held for the next call.
void SimulatedStore::releaseHeld()
{
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    for (const std::function<void()> &reply : held)
        reply();
}

QStringList SimulatedStore::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QStringList SimulatedStore::lastRequestedIdentifiers() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequestedIdentifiers;
}

QList<StoreBackend::Transaction> SimulatedStore::finishedTransactions() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

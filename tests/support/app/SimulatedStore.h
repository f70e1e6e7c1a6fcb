#pragma once

#include "support/StoreBackend.h"

#include <QByteArray>
#include <QPromise>
#include <functional>
#include <mutex>
#include <vector>

// A store that runs in the process: it sells the products of a small JSON catalogue and answers
// with the outcomes a test scripts. It stands in for a real store service wherever there is none;
// the application itself never makes one.
//
// The catalogue is a JSON object {"products": [ … ]} whose entries hold the strings "id",
// "displayName", "displayPrice", "price" (decimal notation, "0.99", kept exact) and "type"
// ("consumable", "autoRenewable" or "other"), in the order the store lists them.
//
// Every request is answered at once unless the store holds them; held requests wait, in order,
// until releaseHeld(), which may be called from any thread.
class SimulatedStore : public StoreBackend
{
public:
    struct ScriptedPurchase
    {
        PurchaseResult::Outcome outcome = PurchaseResult::Outcome::success;
        // For a success: the transaction's signature checks out, and its revocation date.
        bool verified = true;
        std::optional<QDateTime> revocationDate;
        // When set, buying throws an Error with this text instead.
        std::optional<QString> error;

        static ScriptedPurchase ending(PurchaseResult::Outcome outcome)
        {
            return {outcome, true, std::nullopt, std::nullopt};
        }
        static ScriptedPurchase success(bool verified, std::optional<QDateTime> revocationDate = std::nullopt)
        {
            return {PurchaseResult::Outcome::success, verified, std::move(revocationDate), std::nullopt};
        }
        static ScriptedPurchase throwing(QString message)
        {
            return {PurchaseResult::Outcome::other, true, std::nullopt, std::move(message)};
        }
    };

    // Throws Error when the document is not a catalogue as described above.
    static QList<Product> readCatalogue(const QByteArray &json);

    explicit SimulatedStore(QList<Product> catalogue);
    // Ends the transaction updates; requests still held end cancelled.
    ~SimulatedStore() override;

    QFuture<QList<Product>> products(const QStringList &identifiers) override;
    QFuture<PurchaseResult> purchase(const Product &product) override;
    QFuture<void> finish(const Transaction &transaction) override;
    QFuture<VerificationResult> transactionUpdates() override;
    QFuture<VerificationResult> currentEntitlements() override;

    // Product requests throw an Error with `message` while one is set.
    void setProductsError(std::optional<QString> message);
    // The outcome of the next purchase; without a scripted one a purchase succeeds, verified.
    void scriptPurchase(const ScriptedPurchase &script);
    void setEntitlements(const QList<VerificationResult> &entitlements);
    // Delivers a transaction on the updates stream.
    void sendUpdate(const VerificationResult &update);
    // A new transaction of `productID` with the next transaction number.
    Transaction newTransaction(const QString &productID, std::optional<QDateTime> revocationDate = std::nullopt);

    void setHolding(bool holding);
    int heldCount() const;
    void releaseHeld();

    // The operations asked of the store so far, by name ("products", "purchase", "finish",
    // "transactionUpdates", "currentEntitlements"), in order.
    QStringList requests() const;
    QStringList lastRequestedIdentifiers() const;
    QList<Transaction> finishedTransactions() const;

private:
    void answer(std::function<void()> reply);
    // Answers with `value`, or fails with an Error of `error`'s text when that is set.
    template <typename T>
    QFuture<T> answerWith(const std::optional<QString> &error, const T &value);

    const QList<Product> m_catalogue;

    mutable std::mutex m_mutex;
    QPromise<VerificationResult> m_updates;
    std::optional<QString> m_productsError;
    std::vector<ScriptedPurchase> m_purchaseScript;
    QList<VerificationResult> m_entitlements;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
    quint64 m_nextTransactionID = 1;
    QStringList m_requests;
    QStringList m_lastRequestedIdentifiers;
    QList<Transaction> m_finished;
};

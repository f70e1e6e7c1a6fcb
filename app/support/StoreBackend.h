#pragma once

#include "support/Decimal.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <type_traits>

// The store service behind the in-app support channel: its products, purchases, transactions and
// entitlements. Every operation answers through a future that the service may complete on any
// thread; callers resume on their own thread. A failed request holds a StoreBackend::Error.
class StoreBackend
{
public:
    enum class ProductType { consumable, autoRenewable, other };

    struct Product
    {
        QString id;
        QString displayName;
        // The localised price text, shown as it is.
        QString displayPrice;
        Decimal price;
        ProductType type = ProductType::other;

        bool operator==(const Product &) const = default;
    };

    struct Transaction
    {
        // The store's own number of the transaction, which finish() names.
        quint64 id = 0;
        QString productID;
        std::optional<QDateTime> revocationDate;

        bool operator==(const Transaction &) const = default;
    };

    // A transaction as the store hands it over: verified when its signature checked out. Only a
    // verified transaction may be trusted or finished.
    struct VerificationResult
    {
        Transaction transaction;
        bool verified = false;

        bool operator==(const VerificationResult &) const = default;
    };

    struct PurchaseResult
    {
        enum class Outcome { success, userCancelled, pending, other };

        Outcome outcome = Outcome::other;
        // Present exactly for a success.
        std::optional<VerificationResult> verification;

        bool operator==(const PurchaseResult &) const = default;
    };

    class Error : public std::exception
    {
    public:
        explicit Error(QString message)
            : m_message(std::move(message))
            , m_utf8(m_message.toUtf8())
        {
        }

        const QString &message() const { return m_message; }
        const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    virtual ~StoreBackend() = default;

    // The products among `identifiers` that the store offers, in the store's own order.
    virtual QFuture<QList<Product>> products(const QStringList &identifiers) = 0;
    // Buys `product` with no purchase options.
    virtual QFuture<PurchaseResult> purchase(const Product &product) = 0;
    // Tells the store that the content of `transaction` has been delivered.
    virtual QFuture<void> finish(const Transaction &transaction) = 0;
    // Transactions that arrive outside a purchase (renewals, approvals, refunds), one result each;
    // it does not finish while the store exists.
    virtual QFuture<VerificationResult> transactionUpdates() = 0;
    // The transactions that currently entitle the user, one result each; finishes after the last.
    virtual QFuture<VerificationResult> currentEntitlements() = 0;

    // The outcome of a finished request: rethrows the error it failed with, and throws an Error when
    // it ended cancelled without one (the store went away).
    template <typename T>
    static T resultOf(QFuture<T> future)
    {
        future.waitForFinished();
        if constexpr (std::is_void_v<T>) {
            if (future.isCanceled())
                throw Error(QStringLiteral("The store request was cancelled."));
        } else {
            if (future.isCanceled() || future.resultCount() == 0)
                throw Error(QStringLiteral("The store request was cancelled."));
            return future.result();
        }
    }

    // The text of an error, for the log.
    static QString errorText(const std::exception_ptr &error);
};

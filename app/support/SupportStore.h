#pragma once

#include "support/StoreBackend.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AppLogger;
class Preferences;

// The state behind the optional support of the application's makers: whether the user is a
// supporter, whether thanks are due, whether the result card asks for a rating, and on the in-app
// channel the products of the tip jar, their loading and purchases. Being a supporter unlocks
// nothing. Lives on the main thread; every property announces only real changes.
//
// The channel is fixed at construction. The web channel never touches a store backend; the in-app
// channel needs one, listens to its transaction updates for the life of the process and refreshes
// the entitlements once.
class SupportStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Channel channel READ channel CONSTANT)
    Q_PROPERTY(bool isSupporter READ isSupporter NOTIFY isSupporterChanged)
    Q_PROPERTY(bool showsThanks READ showsThanks WRITE setShowsThanks NOTIFY showsThanksChanged)
    Q_PROPERTY(bool asksForRating READ asksForRating NOTIFY asksForRatingChanged)
    Q_PROPERTY(QList<StoreBackend::Product> tips READ tips NOTIFY tipsChanged)
    Q_PROPERTY(QList<StoreBackend::Product> subscriptions READ subscriptions NOTIFY subscriptionsChanged)
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY loadStateChanged)
    // Empty while no purchase runs.
    Q_PROPERTY(QString purchasingID READ purchasingIDText NOTIFY purchasingIDChanged)

public:
    enum class Channel { stripe, appStore };
    Q_ENUM(Channel)
    enum class LoadState { idle, loading, loaded, failed };
    Q_ENUM(LoadState)
    // The tip jar's choice between tips and monthly support.
    enum class Period { once, monthly };
    Q_ENUM(Period)

    using Product = StoreBackend::Product;
    using VerificationResult = StoreBackend::VerificationResult;

    // `preferences` must outlive the store. The in-app channel requires `backend`; the web channel
    // ignores it.
    SupportStore(Channel channel, Preferences &preferences, std::shared_ptr<StoreBackend> backend = {},
                 QObject *parent = nullptr);

    Channel channel() const { return m_channel; }
    bool isSupporter() const { return m_isSupporter; }
    bool showsThanks() const { return m_showsThanks; }
    bool asksForRating() const { return m_asksForRating; }
    // Cheapest first; products of one price in the store's order.
    const QList<Product> &tips() const { return m_tips; }
    const QList<Product> &subscriptions() const { return m_subscriptions; }
    LoadState loadState() const { return m_loadState; }
    const std::optional<QString> &purchasingID() const { return m_purchasingID; }
    QString purchasingIDText() const { return m_purchasingID.value_or(QString()); }
    // The listener of the store's transaction updates, set once at construction; none on the web
    // channel. It runs as long as the process and stops handling updates once this store is gone.
    const std::optional<QFuture<void>> &updatesTask() const { return m_updatesTask; }

    // Set by the application when a web payment is confirmed, cleared by the view that thanks.
    void setShowsThanks(bool showsThanks);

    Q_INVOKABLE void markSupporter(bool thank);
    // Counts one successful build and decides whether the result card asks for a rating.
    Q_INVOKABLE void recordSuccessfulBuild();
    Q_INVOKABLE void rateApp();
    // Opens where the channel's payments are managed; false when nothing on the desktop could.
    Q_INVOKABLE bool openBilling();
    QUrl billingLink() const;

    // Opens one of the support links in the browser; false when nothing could.
    bool openLink(const QUrl &link);
    using LinkOpener = std::function<bool(const QUrl &)>;
    // Replaces the browser, for tests.
    void setLinkOpener(LinkOpener opener) { m_linkOpener = std::move(opener); }

    // Each finishes on the main thread once the work has ended; none of them fails.
    QFuture<void> loadProducts();
    QFuture<void> purchase(const Product &product);
    QFuture<void> handle(const VerificationResult &result);
    QFuture<void> refreshEntitlements();

Q_SIGNALS:
    void isSupporterChanged();
    void showsThanksChanged();
    void asksForRatingChanged();
    void tipsChanged();
    void subscriptionsChanged();
    void loadStateChanged();
    void purchasingIDChanged();

private:
    void storeSupporter();
    void setLoadState(LoadState state);
    void setPurchasingID(std::optional<QString> identifier);
    void applyProducts(const QList<Product> &products);
    static bool ratingIsDue(qint64 builds);

    const Channel m_channel;
    Preferences &m_preferences;
    const std::shared_ptr<StoreBackend> m_backend;
    AppLogger &m_log;

    bool m_isSupporter = false;
    bool m_showsThanks = false;
    bool m_asksForRating = false;
    QList<Product> m_tips;
    QList<Product> m_subscriptions;
    LoadState m_loadState = LoadState::idle;
    std::optional<QString> m_purchasingID;
    std::optional<QFuture<void>> m_updatesTask;
    LinkOpener m_linkOpener;
};

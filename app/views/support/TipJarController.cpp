/*
 * Presents the store's products and purchase state to QML and passes load and purchase requests
 * back to it. The lists are not copied into the controller: each read asks the store again, and
 * the store's signals are relayed so that QML knows when to read. The only state kept here besides
 * the store is the chosen period.
 */
#include "TipJarController.h"

#include <QCoreApplication>
#include <QVariantMap>

TipJarController::TipJarController(QObject *parent) : QObject(parent) {}

// A displayPrice of "$5" reads "$5 / month" for the monthly period and stays "$5" for a single
// tip.
QString TipJarController::priceLabel(const QString &displayPrice, SupportStore::Period period)
{
    return period == SupportStore::Period::monthly ? tr("%1 / month").arg(displayPrice) : displayPrice;
}

QString TipJarController::accessibilityLabel(const QString &name, const QString &price)
{
    // Both values go in with one arg() call, so a "%2" inside a name is not taken for the price's
    // place.
    return tr("%1, %2").arg(name, price);
}

void TipJarController::setSupport(SupportStore *support)
{
    if (!m_support.replace(support))
        return;
    if (support != nullptr) {
        // The load state, product maps and purchasing flag all notify through productsChanged, so
        // these four signals end there. Without purchasingIDChanged the busy marks would go stale.
        for (auto signal : {&SupportStore::tipsChanged, &SupportStore::subscriptionsChanged,
                            &SupportStore::loadStateChanged, &SupportStore::purchasingIDChanged})
            connect(support, signal, this, &TipJarController::productsChanged);
        connect(support, &SupportStore::showsThanksChanged, this, &TipJarController::showsThanksChanged);
    }
    Q_EMIT supportChanged();
    Q_EMIT productsChanged();
    Q_EMIT showsThanksChanged();
}

void TipJarController::setMonthly(bool monthly)
{
    const SupportStore::Period period = monthly ? SupportStore::Period::monthly : SupportStore::Period::once;
    if (period == m_period)
        return;
    m_period = period;
    Q_EMIT periodChanged();
    // The period picks both the product list and the price label, so the products must be read
    // again too.
    Q_EMIT productsChanged();
}

TipJarController::LoadState TipJarController::loadState() const
{
    if (m_support == nullptr)
        return LoadState::Loading;
    switch (m_support->loadState()) {
    case SupportStore::LoadState::idle:
    case SupportStore::LoadState::loading:
        return LoadState::Loading;
    case SupportStore::LoadState::loaded:
        return LoadState::Loaded;
    case SupportStore::LoadState::failed:
        return LoadState::Failed;
    }
    return LoadState::Loading;
}

QVariantList TipJarController::products() const
{
    QVariantList list;
    if (m_support == nullptr || m_support->loadState() != SupportStore::LoadState::loaded)
        return list;
    const QList<SupportStore::Product> &products = monthly() ? m_support->subscriptions() : m_support->tips();
    for (const SupportStore::Product &product : products)
        list.append(QVariantMap{{QStringLiteral("id"), product.id},
                                {QStringLiteral("name"), product.displayName},
                                {QStringLiteral("price"), priceLabel(product.displayPrice, m_period)},
                                {QStringLiteral("busy"), m_support->purchasingID() == product.id},
                                {QStringLiteral("accessibilityLabel"),
                                 accessibilityLabel(product.displayName, priceLabel(product.displayPrice, m_period))}});
    return list;
}

void TipJarController::load()
{
    if (m_support != nullptr)
        m_support->loadProducts();
}

void TipJarController::purchase(const QString &productID)
{
    // One purchase at a time: a second request is dropped while the store has a purchasing ID.
    if (m_support == nullptr || purchasing())
        return;
    // Searches both periods, so the ID need not belong to the one on show. An unknown ID does
    // nothing.
    for (const QList<SupportStore::Product> *products : {&m_support->tips(), &m_support->subscriptions()}) {
        for (const SupportStore::Product &product : *products) {
            if (product.id == productID) {
                m_support->purchase(product);
                return;
            }
        }
    }
}

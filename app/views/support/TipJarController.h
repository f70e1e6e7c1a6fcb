#pragma once

#include "FollowedObject.h"
#include "support/SupportStore.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The tip jar: the period the user picks, the products of that period as tip buttons, and the
// load state that replaces them while they load or when they cannot be had.
class TipJarController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SupportStore *support READ support WRITE setSupport NOTIFY supportChanged REQUIRED)
    Q_PROPERTY(bool monthly READ monthly WRITE setMonthly NOTIFY periodChanged)
    Q_PROPERTY(LoadState loadState READ loadState NOTIFY productsChanged)
    // One map per product: "id", "name", "price" (its label), "busy", "accessibilityLabel".
    Q_PROPERTY(QVariantList products READ products NOTIFY productsChanged)
    // A purchase runs: every tip button is disabled.
    Q_PROPERTY(bool purchasing READ purchasing NOTIFY productsChanged)
    Q_PROPERTY(bool showsThanks READ showsThanks NOTIFY showsThanksChanged)

public:
    // What the products' place shows; Loading also before the first load. Capitalised, as QML
    // reaches only the enum keys that begin with a capital.
    enum class LoadState { Loading, Loaded, Failed };
    Q_ENUM(LoadState)

    explicit TipJarController(QObject *parent = nullptr);

    // The text on a tip button: the price, per month for monthly support.
    static QString priceLabel(const QString &displayPrice, SupportStore::Period period);
    // What a screen reader says for a tip button.
    static QString accessibilityLabel(const QString &name, const QString &price);

    SupportStore *support() const { return m_support; }
    void setSupport(SupportStore *support);
    bool monthly() const { return m_period == SupportStore::Period::monthly; }
    void setMonthly(bool monthly);
    LoadState loadState() const;
    QVariantList products() const;
    bool purchasing() const { return m_support && m_support->purchasingID().has_value(); }
    bool showsThanks() const { return m_support && m_support->showsThanks(); }

    // Loads the products unless the store has them already.
    Q_INVOKABLE void load();
    Q_INVOKABLE void purchase(const QString &productID);

Q_SIGNALS:
    void supportChanged();
    void periodChanged();
    void productsChanged();
    void showsThanksChanged();

private:
    FollowedObject<SupportStore> m_support{this};
    SupportStore::Period m_period = SupportStore::Period::monthly;
};

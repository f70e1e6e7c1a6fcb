#pragma once

#include "support/SupportStore.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the support buttons do on the store's channel: the Sponsor button opens the tip jar in the
// application's own store, or the sponsor page in the browser on the web channel; the Billing
// button opens where payments are managed, and its help names that place.
class SupportActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SupportStore *support READ support WRITE setSupport NOTIFY supportChanged REQUIRED)
    Q_PROPERTY(bool opensTipJar READ opensTipJar NOTIFY supportChanged)
    Q_PROPERTY(QString billingHelp READ billingHelp NOTIFY supportChanged)

public:
    explicit SupportActions(QObject *parent = nullptr);

    static bool opensTipJar(SupportStore::Channel channel);
    static QString billingHelp(SupportStore::Channel channel);

    SupportStore *support() const { return m_support; }
    void setSupport(SupportStore *support);
    bool opensTipJar() const { return m_support && opensTipJar(m_support->channel()); }
    QString billingHelp() const { return m_support ? billingHelp(m_support->channel()) : QString(); }

    // The Sponsor button on the web channel. Gives true when it asked for the sponsor page; on the
    // store's channel the button opens the tip jar instead, and this does nothing. Both open through
    // the store's browser and emit openFailed when nothing could.
    Q_INVOKABLE bool openSponsorPage();
    Q_INVOKABLE void openBilling();

Q_SIGNALS:
    void supportChanged();
    // The user's words for a link that nothing on the desktop could open.
    void openFailed(const QString &title, const QString &text);

private:
    void reportFailure(const QUrl &link);

    QPointer<SupportStore> m_support;
};

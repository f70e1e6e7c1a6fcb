/*
 * Carries out the support buttons' requests through the store and turns a refusal into openFailed,
 * worded by OpenFailure. The store is held weakly: once it is destroyed, the buttons do nothing
 * and the help text is empty.
 */
#include "SupportActions.h"

#include "text/AppLinks.h"
#include "OpenFailure.h"

#include <QCoreApplication>

SupportActions::SupportActions(QObject *parent) : QObject(parent) {}

bool SupportActions::opensTipJar(SupportStore::Channel channel)
{
    return channel == SupportStore::Channel::appStore;
}

QString SupportActions::billingHelp(SupportStore::Channel channel)
{
    return channel == SupportStore::Channel::appStore
               ? QCoreApplication::translate("SupportActions", "Manage your support subscription in the App Store")
               : QCoreApplication::translate("SupportActions", "Manage your support subscription and receipts");
}

void SupportActions::setSupport(SupportStore *support)
{
    if (support == m_support)
        return;
    m_support = support;
    Q_EMIT supportChanged();
}

bool SupportActions::openSponsorPage()
{
    if (m_support == nullptr || opensTipJar())
        return false;
    const QUrl link = AppLinks::sponsorPage();
    if (!m_support->openLink(link))
        reportFailure(link);
    // True even when the link could not be opened: the caller learns that the request was handled
    // here, and the failure travels separately through openFailed.
    return true;
}

void SupportActions::openBilling()
{
    if (m_support != nullptr && !m_support->openBilling())
        reportFailure(m_support->billingLink());
}

void SupportActions::reportFailure(const QUrl &link)
{
    const OpenFailure::Message message = OpenFailure::message(OpenFailure::Kind::openLink, link);
    Q_EMIT openFailed(message.title, message.text);
}

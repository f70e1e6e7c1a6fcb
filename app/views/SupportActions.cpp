#include "SupportActions.h"

#include "AppLinks.h"

#include <QCoreApplication>
#include <QDesktopServices>

SupportActions::SupportActions(QObject *parent)
    : QObject(parent), m_opener([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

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
    m_opener(AppLinks::sponsorPage());
    return true;
}

#include "LinkActions.h"

#include "AppLinks.h"

#include <QClipboard>
#include <QGuiApplication>

QUrl LinkActions::website() { return AppLinks::website(); }
QUrl LinkActions::appStore() { return AppLinks::appStore(); }
QUrl LinkActions::terms() { return AppLinks::terms(); }
QUrl LinkActions::privacy() { return AppLinks::privacy(); }

void LinkActions::copyLink(const QUrl &url)
{
    QGuiApplication::clipboard()->setText(url.toString());
}

/*
 * Supplies the application's fixed links to QML, copies a link as text, and opens one, reporting
 * failure through a signal with a ready-made title and message.
 */
#include "LinkActions.h"

#include "text/AppLinks.h"
#include "OpenFailure.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

QUrl LinkActions::website() { return AppLinks::website(); }
QUrl LinkActions::appStore() { return AppLinks::appStore(); }
QUrl LinkActions::terms() { return AppLinks::terms(); }
QUrl LinkActions::privacy() { return AppLinks::privacy(); }

void LinkActions::copyLink(const QUrl &url)
{
    QGuiApplication::clipboard()->setText(url.toString());
}

void LinkActions::open(const QUrl &url)
{
    // An empty function tests as false, so the desktop's own handler is used unless an opener has
    // been set.
    const bool opened = m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
    if (opened)
        return;
    const OpenFailure::Message message = OpenFailure::message(OpenFailure::Kind::openLink, url);
    Q_EMIT openFailed(message.title, message.text);
}

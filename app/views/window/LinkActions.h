#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <QtQml/qqmlregistration.h>

// The fixed addresses the windows link to, and copying one to the clipboard for the share menu.
class LinkActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QUrl website READ website CONSTANT)
    Q_PROPERTY(QUrl appStore READ appStore CONSTANT)
    Q_PROPERTY(QUrl terms READ terms CONSTANT)
    Q_PROPERTY(QUrl privacy READ privacy CONSTANT)

public:
    using QObject::QObject;

    static QUrl website();
    static QUrl appStore();
    static QUrl terms();
    static QUrl privacy();

    Q_INVOKABLE static void copyLink(const QUrl &url);
    // Opens the address in the browser; emits openFailed when nothing could.
    Q_INVOKABLE void open(const QUrl &url);
    // The opener the links use; replaced by tests.
    void setOpener(std::function<bool(const QUrl &)> opener) { m_opener = std::move(opener); }

Q_SIGNALS:
    void openFailed(const QString &title, const QString &text);

private:
    std::function<bool(const QUrl &)> m_opener;
};

#pragma once

#include <QObject>
#include <QUrl>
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
};

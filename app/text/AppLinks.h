#pragma once

#include <QStringList>
#include <QUrl>

// Every fixed address the application opens, and the store's product identifiers. The hosts, the
// store identifier and the identifier prefix are build settings; the paths and queries are fixed.
// Each member is made on its first use and is the same on every read.
class AppLinks
{
public:
    static const QUrl &website();
    static const QUrl &appStore();
    // The store application's own scheme, opening the review form.
    static const QUrl &writeReview();
    static const QUrl &sponsorPage();
    static const QUrl &billingPortal();
    static const QUrl &terms();
    static const QUrl &privacy();
    static const QUrl &appStoreSubscriptions();

    struct ProductID
    {
        // Small, medium and large one-time tips.
        static const QStringList &tips();
        // Small, medium and large monthly support.
        static const QStringList &monthly();
    };
};

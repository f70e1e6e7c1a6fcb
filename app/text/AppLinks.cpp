/*
 * Composes web and store addresses and product identifiers from build-time macros and literal
 * paths. The file-local helpers join the text, link() parses it, and the public accessors keep the
 * result in function-local statics. The returned references therefore stay valid until static
 * objects are destroyed at exit.
 */
#include "AppLinks.h"

namespace {

// A constant that does not parse is a fault of the build settings, not of the run.
QUrl link(const QString &text)
{
    // Strict mode reports malformed text as invalid, where the default tolerant mode would try to
    // repair it.
    QUrl url(text, QUrl::StrictMode);
    // The host is tested separately because a URL can be valid without one, such as a bare path.
    Q_ASSERT_X(url.isValid() && !url.host().isEmpty(), "AppLinks", qPrintable(text));
    return url;
}

QString website(const char *pathAndQuery)
{
    // Nothing is put between host and path, so the argument must begin with its own slash.
    return QStringLiteral("https://" MARLOWEN_WEB_HOST) + QLatin1String(pathAndQuery);
}

QString storeApp()
{
    return QStringLiteral(MARLOWEN_STORE_WEB_HOST "/app/id" MARLOWEN_STORE_ID);
}

QStringList products(const char *infix)
{
    QStringList identifiers;
    // The infix brings its own dots: ".tip." gives the prefix followed by ".tip.small", then
    // ".tip.medium" and ".tip.large".
    for (const char *size : {"small", "medium", "large"})
        identifiers.append(QStringLiteral(MARLOWEN_PRODUCT_PREFIX) + QLatin1String(infix) + QLatin1String(size));
    return identifiers;
}

} // namespace

const QUrl &AppLinks::website()
{
    // The leading :: selects the file-local helper; the plain name would find this member, which
    // takes no argument.
    static const QUrl url = link(::website("/audiobook?utm_source=linux&utm_medium=cpc&utm_campaign=linuxapp"));
    return url;
}

const QUrl &AppLinks::appStore()
{
    static const QUrl url = link(QStringLiteral("https://") + storeApp());
    return url;
}

const QUrl &AppLinks::writeReview()
{
    static const QUrl url = link(QStringLiteral("macappstore://") + storeApp() + QStringLiteral("?action=write-review"));
    return url;
}

const QUrl &AppLinks::sponsorPage()
{
    static const QUrl url = link(::website("/audiobook/sponsor?utm_source=linux&utm_medium=app&utm_campaign=sponsor"));
    return url;
}

const QUrl &AppLinks::billingPortal()
{
    static const QUrl url = link(::website("/audiobook/billing"));
    return url;
}

const QUrl &AppLinks::terms()
{
    static const QUrl url = link(::website("/terms"));
    return url;
}

const QUrl &AppLinks::privacy()
{
    static const QUrl url = link(::website("/privacy"));
    return url;
}

const QUrl &AppLinks::appStoreSubscriptions()
{
    static const QUrl url = link(QStringLiteral("https://" MARLOWEN_STORE_WEB_HOST "/account/subscriptions"));
    return url;
}

const QStringList &AppLinks::ProductID::tips()
{
    static const QStringList identifiers = products(".tip.");
    return identifiers;
}

const QStringList &AppLinks::ProductID::monthly()
{
    static const QStringList identifiers = products(".support.monthly.");
    return identifiers;
}

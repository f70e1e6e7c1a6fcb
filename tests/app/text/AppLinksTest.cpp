/*
 * Pins down the app's web addresses and product identifiers. One table checks each link part by
 * part, and further tests check what the links and identifiers have in common, such as a shared
 * host or prefix. The store number and the identifier prefix are checked by shape only, so their
 * actual values are not repeated here.
 */
#include "text/AppLinks.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

class AppLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void links_data();
    void links();
    void hostsAreShared();
    void productIdentifiers_data();
    void productIdentifiers();
};

void AppLinksTest::links_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    QTest::newRow("website") << AppLinks::website() << "https" << "/audiobook"
                             << "utm_source=linux&utm_medium=cpc&utm_campaign=linuxapp";
    // A path of "/app/id" is a marker for links() to expect digits after it. A null query means
    // that the link has no query at all.
    QTest::newRow("appStore") << AppLinks::appStore() << "https" << "/app/id" << QString();
    QTest::newRow("writeReview") << AppLinks::writeReview() << "macappstore" << "/app/id"
                                 << "action=write-review";
    QTest::newRow("sponsorPage") << AppLinks::sponsorPage() << "https" << "/audiobook/sponsor"
                                 << "utm_source=linux&utm_medium=app&utm_campaign=sponsor";
    QTest::newRow("billingPortal") << AppLinks::billingPortal() << "https" << "/audiobook/billing" << QString();
    QTest::newRow("terms") << AppLinks::terms() << "https" << "/terms" << QString();
    QTest::newRow("privacy") << AppLinks::privacy() << "https" << "/privacy" << QString();
    QTest::newRow("appStoreSubscriptions") << AppLinks::appStoreSubscriptions() << "https"
                                           << "/account/subscriptions" << QString();
}

void AppLinksTest::links()
{
    QFETCH(QUrl, url);
    QFETCH(QString, scheme);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), scheme);
    QVERIFY(!url.host().isEmpty());
    // QUrl returns -1 when the address names no port.
    QCOMPARE(url.port(), -1);
    QVERIFY(url.userInfo().isEmpty());
    QVERIFY(url.fragment().isNull());
    if (path == QLatin1String("/app/id")) {
        // The store page ends in the numeric store identifier.
        QVERIFY2(QRegularExpression(QStringLiteral("^/app/id[0-9]+$")).match(url.path()).hasMatch(),
                 qPrintable(url.path()));
    } else {
        QCOMPARE(url.path(), path);
    }
    QCOMPARE(url.query(), query);
    // QString compares null and empty as equal, so the line above would accept an address ending
    // in a bare question mark. This check tells the two apart.
    QCOMPARE(url.hasQuery(), !query.isNull());
}

void AppLinksTest::hostsAreShared()
{
    const QString site = AppLinks::website().host();
    for (const QUrl &url : {AppLinks::sponsorPage(), AppLinks::billingPortal(), AppLinks::terms(), AppLinks::privacy()})
        QCOMPARE(url.host(), site);
    const QString store = AppLinks::appStore().host();
    QVERIFY(store != site);
    QCOMPARE(AppLinks::writeReview().host(), store);
    QCOMPARE(AppLinks::appStoreSubscriptions().host(), store);
    QCOMPARE(AppLinks::writeReview().path(), AppLinks::appStore().path());
    QCOMPARE(QUrlQuery(AppLinks::writeReview()).queryItemValue(QStringLiteral("action")), QStringLiteral("write-review"));
    // Comparing addresses shows that each call returns a reference to the same object, not a new
    // one.
    QCOMPARE(&AppLinks::website(), &AppLinks::website());
}

void AppLinksTest::productIdentifiers_data()
{
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<QString>("infix");
    QTest::newRow("tips") << AppLinks::ProductID::tips() << ".tip.";
    QTest::newRow("monthly") << AppLinks::ProductID::monthly() << ".support.monthly.";
}

void AppLinksTest::productIdentifiers()
{
    QFETCH(QStringList, identifiers);
    QFETCH(QString, infix);
    QCOMPARE(identifiers.size(), 3);
    // The 5 is the length of "small", the ending of the first identifier. With the infix ".tip.",
    // "a.b.tip.small" loses 5 + 5 characters and leaves "a.b".
    const QString prefix = identifiers.first().chopped(infix.size() + 5);
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")).match(prefix).hasMatch(),
             qPrintable(prefix));
    // Rebuilding the whole list from the prefix also fixes the order small, medium, large, which
    // callers that pick by index depend on.
    QCOMPARE(identifiers, (QStringList{prefix + infix + "small", prefix + infix + "medium", prefix + infix + "large"}));
    // Tips and monthly support share one prefix.
    QVERIFY(AppLinks::ProductID::tips().first().startsWith(prefix + QLatin1Char('.')));
    QVERIFY(AppLinks::ProductID::monthly().first().startsWith(prefix + QLatin1Char('.')));
}

QTEST_APPLESS_MAIN(AppLinksTest)
#include "AppLinksTest.moc"

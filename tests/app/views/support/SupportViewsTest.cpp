// The rules behind the support views: what the Sponsor and Billing buttons do on each channel, and
// the tip jar's products per period over the simulated store.

#include "text/AppLinks.h"
#include "OpenFailure.h"
#include "QmlWarnings.h"
#include "ScratchPreferences.h"
#include "StoreCatalogue.h"
#include "SupportActions.h"
#include "TipJarController.h"
#include "SimulatedStore.h"
#include "support/SupportStore.h"

#include <QSignalSpy>
#include <QTest>

using Channel = SupportStore::Channel;
using Period = SupportStore::Period;

namespace {

// Picks one entry out of each product map as text, keeping the list's order. Booleans become
// "true" or "false", so `busy` compares as strings too. A name the maps lack yields empty strings,
// one per product, and shows up only in the caller's comparison.
QStringList field(const QVariantList &products, const char *name)
{
    QStringList values;
    for (const QVariant &product : products)
        values << product.toMap().value(QLatin1String(name)).toString();
    return values;
}

} // namespace

class SupportViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Pins the default locale, so that nothing formatted through it varies with the machine
        // running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Qt Test calls this before each test function and again before each data row, so a held
    // backend, a scripted error or the log of requests never carries over. The purchase test
    // counts requests and relies on starting from none.
    void init()
    {
        m_preferences = std::make_unique<ScratchPreferences>();
        m_backend = StoreCatalogue::twoTipsTwoMonthly();
    }

    void cleanup()
    {
        // The stores are locals of the test functions and are gone by now. They were built on a
        // reference to these preferences, so a store kept beyond its test would be left with a
        // dangling one.
        m_backend.reset();
        m_preferences.reset();
    }

    // The price arrives as finished text and the label only appends to it: "$4.99" gains " /
    // month" for the monthly period and stays as it is for a single payment. The euro row shows
    // that the currency and decimal comma pass through untouched.
    void priceLabels_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<Period>("period");
        QTest::addColumn<QString>("label");
        QTest::newRow("monthly") << "$4.99" << Period::monthly << "$4.99 / month";
        QTest::newRow("once") << "$4.99" << Period::once << "$4.99";
        QTest::newRow("another currency, monthly") << QString::fromUtf8("4,99 €") << Period::monthly
                                                   << QString::fromUtf8("4,99 € / month");
    }

    void priceLabels()
    {
        QFETCH(QString, price);
        QFETCH(Period, period);
        QFETCH(QString, label);
        QCOMPARE(TipJarController::priceLabel(price, period), label);
    }

    // `opened` lists the links the browser must be asked for, whether or not it takes them. The
    // row without a browser therefore still expects the sponsor page there.
    void sponsorButtonByChannel_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<bool>("tipJar");
        QTest::addColumn<QList<QUrl>>("opened");
        QTest::addColumn<QString>("billingHelp");
        QTest::addColumn<bool>("browser");
        QTest::newRow("web") << Channel::stripe << false << QList<QUrl>{AppLinks::sponsorPage()}
                             << "Manage your support subscription and receipts" << true;
        QTest::newRow("web, no browser") << Channel::stripe << false << QList<QUrl>{AppLinks::sponsorPage()}
                                         << "Manage your support subscription and receipts" << false;
        QTest::newRow("in-app") << Channel::appStore << true << QList<QUrl>{}
                                << "Manage your support subscription in the App Store" << true;
    }

    void sponsorButtonByChannel()
    {
        QFETCH(Channel, channel);
        QFETCH(bool, tipJar);
        QFETCH(QList<QUrl>, opened);
        QFETCH(QString, billingHelp);
        QFETCH(bool, browser);

        // Declared before the store, whose link opener holds a reference to this list, so that it
        // is destroyed after the store.
        QList<QUrl> seen;
        const auto store = storeWithBrowser(channel, browser, seen);
        SupportActions actions;
        actions.setSupport(store.get());
        // The spy has to exist before the button's action runs, since it records only signals
        // emitted after its creation.
        QSignalSpy failed(&actions, &SupportActions::openFailed);
        QCOMPARE(actions.opensTipJar(), tipJar);
        // The result says whether the channel has a sponsor page to go to, not whether it opened:
        // the "web, no browser" row expects true although the link is refused.
        QCOMPARE(actions.openSponsorPage(), !tipJar);
        QCOMPARE(seen, opened);
        QCOMPARE(actions.billingHelp(), billingHelp);
        // The condition groups as (nothing to open, or a browser that opens) ? 0 : 1. Only "web,
        // no browser" gives 1; the in-app row asks for no link and so cannot fail.
        QCOMPARE(failed.count(), opened.isEmpty() || browser ? 0 : 1);
        // Guards `first()` on both lists: the count checked above can be 1 only when `opened`
        // holds a link.
        if (!failed.isEmpty())
            QCOMPARE(failed.first().at(1).toString(), OpenFailure::message(OpenFailure::Kind::openLink, opened.first()).text);
    }

    // The Billing button opens the channel's page, and tells the user when nothing could.
    void billingButtonByChannel_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<bool>("browser");
        QTest::newRow("web") << Channel::stripe << AppLinks::billingPortal() << true;
        QTest::newRow("web, no browser") << Channel::stripe << AppLinks::billingPortal() << false;
        QTest::newRow("in-app, no browser") << Channel::appStore << AppLinks::appStoreSubscriptions() << false;
    }

    void billingButtonByChannel()
    {
        QFETCH(Channel, channel);
        QFETCH(QUrl, link);
        QFETCH(bool, browser);

        QList<QUrl> seen;
        const auto store = storeWithBrowser(channel, browser, seen);
        SupportActions actions;
        actions.setSupport(store.get());
        QSignalSpy failed(&actions, &SupportActions::openFailed);
        actions.openBilling();
        // Exactly one request for the link, also when it is refused: a failure is reported, not
        // retried.
        QCOMPARE(seen, QList<QUrl>{link});
        QCOMPARE(failed.count(), browser ? 0 : 1);
        if (!browser) {
            // The signal carries the title first and the message text second.
            QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Cannot Open the Link"));
            QCOMPARE(failed.first().at(1).toString(), OpenFailure::message(OpenFailure::Kind::openLink, link).text);
        }
    }

    void productsFollowThePeriod()
    {
        SupportStore store(Channel::appStore, *m_preferences, m_backend);
        TipJarController jar;
        jar.setSupport(&store);
        // Before anything has asked the store for its products the jar already reports loading,
        // not an empty or failed list.
        QCOMPARE(jar.loadState(), TipJarController::LoadState::Loading);
        QVERIFY(jar.products().isEmpty());

        QFuture<void> loading = store.loadProducts();
        // Runs the event loop until the future finishes or the default timeout fails the test.
        QTRY_VERIFY(loading.isFinished());
        QCOMPARE(jar.loadState(), TipJarController::LoadState::Loaded);
        // Monthly is the period a new jar starts with, so the first list needs no `setMonthly`
        // call.
        QVERIFY(jar.monthly());
        QCOMPARE(field(jar.products(), "price"), (QStringList{"$2.99 / month", "$4.99 / month"}));
        // The simulated catalogue sells two monthly products, the first two of the known ids, and
        // the jar must keep their order.
        QCOMPARE(field(jar.products(), "id"), AppLinks::ProductID::monthly().mid(0, 2));

        QSignalSpy changed(&jar, &TipJarController::productsChanged);
        jar.setMonthly(false);
        // One switch of period announces the new list once, so a view rebuilds its rows a single
        // time.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(field(jar.products(), "price"), (QStringList{"$0.99", "$1.99"}));
        QCOMPARE(field(jar.products(), "name"),
                 (QStringList{"Name of " + AppLinks::ProductID::tips()[0], "Name of " + AppLinks::ProductID::tips()[1]}));
        QCOMPARE(TipJarController::accessibilityLabel("Small Tip", "$0.99"), "Small Tip, $0.99");
    }

    void onePurchaseAtATime()
    {
        SupportStore store(Channel::appStore, *m_preferences, m_backend);
        TipJarController jar;
        jar.setSupport(&store);
        jar.setMonthly(false);
        QFuture<void> loading = store.loadProducts();
        QTRY_VERIFY(loading.isFinished());

        // Holding starts before the purchase, which keeps it unfinished while the checks below
        // look at the state in between.
        m_backend->setHolding(true);
        const QString first = AppLinks::ProductID::tips()[0];
        jar.purchase(first);
        QVERIFY(jar.purchasing());
        // Only the product being bought is marked busy, although `purchasing` blocks the others as
        // well.
        QCOMPARE(field(jar.products(), "busy"), (QStringList{"true", "false"}));
        // A second tap while the first purchase runs asks the store for nothing.
        jar.purchase(AppLinks::ProductID::tips()[1]);
        QCOMPARE(m_backend->requests().count(QStringLiteral("purchase")), 1);

        // Waits until the backend really holds a request, so that there is one to release. Holding
        // is switched off before the release.
        QTRY_VERIFY(m_backend->heldCount() > 0);
        m_backend->setHolding(false);
        m_backend->releaseHeld();
        QTRY_VERIFY(!jar.purchasing());
        QCOMPARE(field(jar.products(), "busy"), (QStringList{"false", "false"}));
    }

    void failedLoadSaysSo()
    {
        // Set before the load starts, so that this first load is the one that fails.
        m_backend->setProductsError(QStringLiteral("offline"));
        SupportStore store(Channel::appStore, *m_preferences, m_backend);
        TipJarController jar;
        jar.setSupport(&store);
        QFuture<void> loading = store.loadProducts();
        // The future finishes for a failed load too, so its end alone says nothing about success;
        // the jar's load state tells the two apart.
        QTRY_VERIFY(loading.isFinished());
        QCOMPARE(jar.loadState(), TipJarController::LoadState::Failed);
        QVERIFY(jar.products().isEmpty());
    }

private:
    // A store on the channel whose browser notes each link in `seen` and opens it when `browser` is true.
    std::unique_ptr<SupportStore> storeWithBrowser(Channel channel, bool browser, QList<QUrl> &seen)
    {
        auto store = std::make_unique<SupportStore>(channel, *m_preferences, m_backend);
        // `seen` is captured by reference, so the caller's list must outlive the store, while
        // `browser` is copied. Returning false tells the store that the link did not open.
        store->setLinkOpener([&seen, browser](const QUrl &url) {
            seen << url;
            return browser;
        });
        return store;
    }

    std::unique_ptr<ScratchPreferences> m_preferences;
    // Shared between the test, which scripts and inspects it, and the stores built on it.
    std::shared_ptr<SimulatedStore> m_backend;
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(SupportViewsTest)
#include "SupportViewsTest.moc"

import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 600
    height: 500

    Component {
        id: jarComponent
        TipJarView {
            support: fixture.support
        }
    }
    Component {
        id: billingComponent
        BillingButton {}
    }
    Component {
        id: sponsorComponent
        SupportButton {}
    }

    TestCase {
        name: "SupportViews"
        when: windowShown

        property var jar

        function init() {
            fixture.reset()
            jar = createTemporaryObject(jarComponent, root)
            verify(jar)
        }

        function tips() {
            const buttons = []
            const row = findChild(jar, "products")
            function collect(item) {
                for (let i = 0; i < item.children.length; ++i) {
                    const each = item.children[i]
                    if (each.objectName && each.objectName.startsWith("tip_"))
                        buttons.push(each)
                    collect(each)
                }
            }
            collect(row)
            return buttons
        }

        // The two tips have come and the jar has laid them out. Until it has, the buttons lie
        // on one another where they were made, and a click lands on whichever is on top.
        function tipsInPlace() {
            const buttons = tips()
            return buttons.length === 2 && !isPolishScheduled(jar) && !isPolishScheduled(buttons[0].parent)
        }

        function test_monthlyPricesThenOneTime() {
            tryVerify(tipsInPlace)
            compare(findChild(tips()[0], "price").text, "$2.99 / month")
            mouseClick(findChild(jar, "onceSegment"))
            tryVerify(() => tips().length === 2 && findChild(tips()[0], "price").text === "$0.99")
        }

        function test_purchaseShowsItsSpinnerAndDisablesEveryTip() {
            tryVerify(tipsInPlace)
            fixture.holdStore(true)
            mouseClick(tips()[0])
            tryVerify(() => findChild(tips()[0], "spinner").visible)
            compare(findChild(tips()[0], "price").visible, false)
            compare(findChild(tips()[1], "spinner").visible, false)
            for (const button of tips())
                compare(button.enabled, false)
            tryVerify(() => fixture.heldRequests() > 0)
            fixture.releaseStore()
            tryVerify(() => tips().every(button => button.enabled))
            compare(findChild(tips()[0], "spinner").visible, false)
        }

        // Without a browser the buttons say so, in an alert that Return closes.
        function test_buttonsSayWhenNoBrowserOpensTheirPage_data() {
            return [
                { tag: "Billing", component: billingComponent, alert: "billingFailureAlert" },
                { tag: "Sponsor", component: sponsorComponent, alert: "sponsorFailureAlert" },
            ]
        }

        function test_buttonsSayWhenNoBrowserOpensTheirPage(data) {
            fixture.refuseLinks()
            const button = createTemporaryObject(data.component, root, { support: fixture.webSupport })
            mouseClick(button)
            const alert = findChild(button, data.alert)
            tryCompare(alert, "opened", true)
            compare(alert.title, "Cannot Open the Link")
            verify(alert.message.startsWith("No web browser could open https://"), alert.message)
            keyClick(Qt.Key_Return)
            tryCompare(alert, "visible", false)
        }

        function test_billingHelpFollowsTheChannel() {
            const store = createTemporaryObject(billingComponent, root, { support: fixture.support })
            compare(store.help, "Manage your support subscription in the App Store")
            const web = createTemporaryObject(billingComponent, root, { support: fixture.webSupport })
            compare(web.help, "Manage your support subscription and receipts")
        }
    }
}

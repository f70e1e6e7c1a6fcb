import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The tip jar in the Sponsor button's popover: one-time tips or monthly support, the products of
// the chosen period, and the store's terms.
ColumnLayout {
    id: jar
    required property SupportStore support

    // 420 wide with the popover's padding of 20.
    implicitWidth: 380
    spacing: 14

    TipJarController {
        id: controller
        support: jar.support
    }

    Component.onCompleted: controller.load()

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 4
        Label {
            Layout.alignment: Qt.AlignHCenter
            font: Theme.headline
            text: qsTr("Sponsor Marlowen")
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            font: Theme.callout
            color: Theme.secondary
            text: qsTr("The app stays free. Tips keep it improving.")
        }
    }

    // The period picker: two segments.
    RowLayout {
        objectName: "periodPicker"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 220
        spacing: 0
        Accessible.name: qsTr("Period")
        Repeater {
            model: [{ text: qsTr("One Time"), monthly: false }, { text: qsTr("Monthly"), monthly: true }]
            delegate: Button {
                required property var modelData
                objectName: modelData.monthly ? "monthlySegment" : "onceSegment"
                Layout.fillWidth: true
                text: modelData.text
                checkable: true
                checked: controller.monthly === modelData.monthly
                onClicked: controller.monthly = modelData.monthly
            }
        }
    }

    Item {
        objectName: "products"
        Layout.fillWidth: true
        implicitHeight: controller.loadState === TipJarController.Loaded ? productRow.implicitHeight : 44

        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: controller.loadState === TipJarController.Loading
            running: visible
        }
        Label {
            anchors.fill: parent
            visible: controller.loadState === TipJarController.Failed
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            font: Theme.callout
            color: Theme.secondary
            text: qsTr("Tips are not available right now. Please try again later.")
        }
        RowLayout {
            id: productRow
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8
            visible: controller.loadState === TipJarController.Loaded
            Repeater {
                model: controller.products
                delegate: TipButton {
                    required property var modelData
                    objectName: "tip_" + modelData.id
                    price: modelData.price
                    name: modelData.name
                    isBusy: modelData.busy
                    Accessible.name: modelData.accessibilityLabel
                    enabled: !controller.purchasing
                    onClicked: controller.purchase(modelData.id)
                }
            }
        }
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        visible: controller.monthly
        font: Theme.caption
        color: Theme.secondary
        text: qsTr("Cancel anytime in App Store settings.")
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        Label {
            font: Theme.caption
            text: "<a href=\"" + LinkActions.terms + "\">" + qsTr("Terms of Use") + "</a>"
            textFormat: Text.StyledText
            onLinkActivated: () => LinkActions.open(LinkActions.terms)
        }
        Label {
            font: Theme.caption
            color: Theme.secondary
            text: "·"
        }
        Label {
            font: Theme.caption
            text: "<a href=\"" + LinkActions.privacy + "\">" + qsTr("Privacy Policy") + "</a>"
            textFormat: Text.StyledText
            onLinkActivated: () => LinkActions.open(LinkActions.privacy)
        }
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        visible: controller.showsThanks
        font.pointSize: Theme.callout.pointSize
        font.weight: Font.DemiBold
        color: Theme.pink
        text: "♥ " + qsTr("Thank you for your support!")
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// One product of the tip jar: its price (a spinner while it is being bought) over its name.
Button {
    id: button
    required property string price
    required property string name
    required property bool isBusy

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)

    contentItem: ColumnLayout {
        spacing: 2
        Item {
            Layout.fillWidth: true
            implicitHeight: priceLabel.implicitHeight
            BusyIndicator {
                objectName: "spinner"
                anchors.centerIn: parent
                width: 18
                height: 18
                padding: 0
                visible: button.isBusy
                running: visible
            }
            Label {
                id: priceLabel
                objectName: "price"
                anchors.fill: parent
                visible: !button.isBusy
                horizontalAlignment: Text.AlignHCenter
                font: Theme.headline
                fontSizeMode: Text.HorizontalFit
                minimumPointSize: Theme.headline.pointSize * 0.75
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: button.price
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            font: Theme.caption
            color: Theme.secondary
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: button.name
        }
    }
}

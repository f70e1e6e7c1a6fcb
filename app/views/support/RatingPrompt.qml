import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The result card's request for a rating in the store, on a faint yellow panel.
Rectangle {
    id: prompt
    required property SupportStore support

    implicitWidth: row.implicitWidth + 36
    implicitHeight: row.implicitHeight + 36
    radius: 12
    color: Theme.faded(Theme.yellow, 0.14)
    border.width: 1
    border.color: Theme.faded(Theme.yellow, 0.4)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 18
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Row {
                spacing: 3
                Accessible.ignored: true
                Repeater {
                    model: 5
                    SymbolIcon {
                        width: 18
                        height: 18
                        name: "star.fill"
                        color: Theme.yellow
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                font: Theme.headline
                wrapMode: Text.Wrap
                text: qsTr("Enjoying Marlowen?")
            }
            Label {
                Layout.fillWidth: true
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                text: qsTr("A rating in the App Store helps other people find the app.")
            }
        }
        Item { Layout.minimumWidth: 8 }
        Button {
            id: rate
            objectName: "rateButton"
            text: qsTr("Rate")
            icon.source: Theme.symbol("star.fill")
            icon.color: "white"
            font.pointSize: Theme.body.pointSize
            font.weight: Font.DemiBold
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            palette.button: Theme.orange
            palette.buttonText: "white"
            highlighted: true
            onClicked: prompt.support.rateApp()

            PlainToolTip {
                visible: rate.hovered
                text: qsTr("Open the review form in the App Store")
            }
        }
    }
}

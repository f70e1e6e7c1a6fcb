import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// One line about the audio a build would make, with the way to the settings.
Card {
    id: card
    required property OutputCardController controller

    signal openSettings()

    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 6

        Label {
            id: line
            objectName: "audioLine"
            Layout.fillWidth: true
            text: card.controller.audioLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.callout

            HoverHandler { id: lineHover }
            PlainToolTip {
                visible: lineHover.hovered && card.controller.reason !== ""
                text: card.controller.reason
            }
        }
        Button {
            id: link
            objectName: "changeInSettings"
            text: qsTr("Change in Settings…")
            flat: true
            padding: 0
            font: Theme.callout
            contentItem: Label {
                text: link.text
                font: link.font
                color: Theme.accent
            }
            background: Item {}
            onClicked: card.openSettings()
        }
    }
}

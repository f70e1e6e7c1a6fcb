import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The progress card: what is being built, the bar with its stage and percentage, the time spent
// and left, and Cancel (Esc), which stops the build.
ColumnLayout {
    id: card
    required property ProgressCardController controller

    spacing: 18

    Label {
        Layout.alignment: Qt.AlignHCenter
        font: Theme.headline
        text: qsTr("Creating Audiobook")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        SmallCover {
            imageData: card.controller.coverData
        }
        Label {
            Layout.fillWidth: true
            font.pointSize: Theme.title3.pointSize
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            text: card.controller.title
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        ProgressBar {
            objectName: "progressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: card.controller.fraction
            Accessible.role: Accessible.ProgressBar
            AccessibleValue.text: card.controller.accessibilityValue
            AccessibleValue.current: card.controller.wholePercent
            AccessibleValue.minimum: 0
            AccessibleValue.maximum: 100
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "stageText"
                Layout.fillWidth: true
                font: Theme.callout
                color: Theme.secondary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: card.controller.stageText
            }
            Label {
                objectName: "percentText"
                font: Theme.callout
                color: Theme.secondary
                textFormat: Text.PlainText
                text: card.controller.percentText
            }
        }
        Label {
            objectName: "timingText"
            font: Theme.caption
            color: Theme.secondary
            textFormat: Text.PlainText
            text: card.controller.timingText
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: card.controller.cancelBuild()

            PlainToolTip {
                visible: cancelButton.hovered
                text: qsTr("Stop and discard the unfinished audiobook (Esc)")
            }
        }
    }

    Shortcut {
        sequences: ["Esc"]
        onActivated: cancelButton.clicked()
    }
}

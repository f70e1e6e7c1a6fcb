import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The review card: the headline, the checklist of what the build will make and what stops it,
// and Cancel (Esc) and Create Audiobook (Return).
ColumnLayout {
    id: card
    required property ReviewCardController controller

    spacing: 16

    Label {
        objectName: "headline"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        font: Theme.headline
        textFormat: Text.PlainText
        text: card.controller.headline
    }

    ColumnLayout {
        objectName: "checklist"
        Layout.fillWidth: true
        spacing: 7

        Repeater {
            model: card.controller.rows
            delegate: RowLayout {
                id: row
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.accessibilityText

                SymbolIcon {
                    objectName: "rowSymbol"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    implicitWidth: 16
                    implicitHeight: 16
                    Accessible.ignored: true
                    name: row.modelData.kind === ReviewCardController.Ok ? "checkmark.circle.fill"
                        : row.modelData.kind === ReviewCardController.Warning ? "exclamationmark.triangle.fill"
                        : "xmark.octagon.fill"
                    color: row.modelData.kind === ReviewCardController.Ok ? Theme.green
                         : row.modelData.kind === ReviewCardController.Warning ? Theme.yellow : Theme.red
                }
                Label {
                    objectName: "rowText"
                    Layout.fillWidth: true
                    font: Theme.callout
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: row.modelData.text
                    Accessible.ignored: true
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: card.controller.dismiss()
        }
        Button {
            id: createButton
            objectName: "createButton"
            text: qsTr("Create Audiobook")
            highlighted: true
            enabled: card.controller.canBind
            onClicked: card.controller.startBuild()
        }
    }

    Shortcut {
        sequences: ["Esc"]
        onActivated: cancelButton.clicked()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: createButton.enabled
        onActivated: createButton.clicked()
    }
}

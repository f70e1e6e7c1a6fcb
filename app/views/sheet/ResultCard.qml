import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The result card: what was made, the summary grid, a support or rating prompt, and the buttons
// to find the book, open it in the library, start a new book or close the sheet (Return).
ColumnLayout {
    id: card
    required property ResultCardController controller
    // The new-book button's.
    required property CommandsController commands

    spacing: 18

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6
        SymbolIcon {
            implicitWidth: 18
            implicitHeight: 18
            name: "checkmark.circle.fill"
            color: Theme.green
        }
        Label {
            objectName: "resultTitle"
            font: Theme.headline
            color: Theme.green
            text: qsTr("Audiobook created")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14
        SmallCover {
            imageData: card.controller.coverData
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Label {
                Layout.fillWidth: true
                font.pointSize: Theme.title3.pointSize
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: card.controller.title
            }
            Label {
                Layout.fillWidth: true
                visible: card.controller.author !== ""
                color: Theme.secondary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: card.controller.author
            }
        }
    }

    // The summary grid: labels in the first column, as wide as the widest of them.
    ColumnLayout {
        id: grid
        objectName: "summaryGrid"
        Layout.fillWidth: true
        spacing: 6
        property real labelWidth: 0

        Repeater {
            id: gridRows
            model: card.controller.rows
            delegate: RowLayout {
                id: gridRow
                required property var modelData
                objectName: "row_" + modelData.kind
                readonly property bool confirmed: modelData.kind === ResultCardController.Added
                                                  || modelData.kind === ResultCardController.Verified
                readonly property bool isFile: modelData.kind === ResultCardController.File
                Layout.fillWidth: true
                spacing: 16

                Label {
                    id: label
                    Layout.preferredWidth: grid.labelWidth
                    Layout.alignment: Qt.AlignTop
                    font: Theme.callout
                    color: Theme.secondary
                    text: gridRow.modelData.label
                    onImplicitWidthChanged: grid.labelWidth = Math.max(grid.labelWidth, implicitWidth)
                    Component.onCompleted: grid.labelWidth = Math.max(grid.labelWidth, implicitWidth)
                }
                BusyIndicator {
                    visible: gridRow.modelData.kind === ResultCardController.Adding
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                }
                SymbolIcon {
                    visible: name !== ""
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 14
                    implicitHeight: 14
                    name: {
                        switch (gridRow.modelData.kind) {
                        case ResultCardController.Warning:
                        case ResultCardController.LibraryFailed:
                            return "exclamationmark.triangle.fill"
                        case ResultCardController.Added:
                            return "checkmark.circle.fill"
                        case ResultCardController.Verified:
                            return "checkmark.seal.fill"
                        }
                        return ""
                    }
                    color: gridRow.confirmed ? Theme.green : Theme.yellow
                }
                Label {
                    id: value
                    objectName: "value"
                    Layout.fillWidth: true
                    font: Theme.callout
                    textFormat: Text.PlainText
                    text: gridRow.modelData.text
                    color: gridRow.confirmed ? Theme.green : Theme.text
                    wrapMode: gridRow.isFile ? Text.NoWrap : Text.Wrap
                    elide: gridRow.isFile ? Text.ElideMiddle : Text.ElideNone
                    maximumLineCount: gridRow.isFile ? 1 : 1000

                    HoverHandler { id: hover }
                    PlainToolTip {
                        objectName: "rowToolTip"
                        // Under the value's text, where the pointer is, not centred on the wide row.
                        x: 0
                        y: value.height + 4
                        visible: gridRow.modelData.tooltip !== "" && hover.hovered
                        text: gridRow.modelData.tooltip
                    }
                }
            }
        }
    }

    Loader {
        objectName: "promptSlot"
        Layout.fillWidth: true
        active: card.controller.prompt !== ResultCardController.None
        visible: active
        sourceComponent: card.controller.prompt === ResultCardController.Rating ? ratingPrompt : supportPrompt
    }
    Component {
        id: ratingPrompt
        RatingPrompt {
            support: card.controller.support
        }
    }
    Component {
        id: supportPrompt
        SupportPrompt {
            support: card.controller.support
        }
    }

    RowLayout {
        Layout.fillWidth: true
        SecondaryButton {
            objectName: "showInFolder"
            text: qsTr("Show in Folder")
            onClicked: card.controller.showInFolder()
        }
        SecondaryButton {
            objectName: "openInLibrary"
            text: card.controller.openInLibraryText
            onClicked: card.controller.openInLibrary()
        }
        Item { Layout.fillWidth: true }
        NewBookButton {
            commands: card.commands
            isLarge: false
        }
        Button {
            id: doneButton
            objectName: "doneButton"
            text: qsTr("Done")
            highlighted: true
            onClicked: card.controller.dismiss()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !openFailure.visible
        onActivated: doneButton.clicked()
    }

    MessageAlert {
        id: openFailure
        objectName: "openFailureAlert"
    }
    Connections {
        target: card.controller
        function onOpenFailed(title, text) { openFailure.show(title, text) }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The failure card: what went wrong in the user's words, the technical details behind "Show
// Details" (collapsed when the card appears), and OK (Return).
ColumnLayout {
    id: card
    required property string title
    required property string message
    required property string details
    property bool showsDetails: false

    // OK was pressed: the sheet closes.
    signal dismissed()

    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        SymbolIcon {
            implicitWidth: 18
            implicitHeight: 18
            name: "exclamationmark.triangle.fill"
            color: Theme.yellow
        }
        Label {
            objectName: "failureTitle"
            Layout.fillWidth: true
            font: Theme.headline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: card.title
        }
    }

    Label {
        objectName: "failureMessage"
        Layout.fillWidth: true
        color: Theme.secondary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: card.message
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: card.details !== ""
        spacing: 6

        AbstractButton {
            id: disclosure
            objectName: "showDetails"
            text: qsTr("Show Details")
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: card.showsDetails = !card.showsDetails
            contentItem: RowLayout {
                spacing: 4
                SymbolIcon {
                    implicitWidth: 12
                    implicitHeight: 12
                    name: card.showsDetails ? "chevron.down" : "chevron.right"
                    color: Theme.secondary
                }
                Label {
                    text: disclosure.text
                }
            }
        }

        ScrollView {
            id: detailsArea
            objectName: "detailsArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            visible: card.showsDetails
            // The lines wrap at the area's width, clear of the scroll bar laid over its right side.
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextEdit {
                objectName: "detailsText"
                width: detailsArea.availableWidth
                rightPadding: detailsArea.ScrollBar.vertical.width + 4
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pointSize: Theme.caption.pointSize
                color: Theme.text
                text: card.details
                // A click or a selection gives the details the focus, which takes Return from the
                // window's shortcut; OK stays the default all the same.
                Keys.onReturnPressed: okButton.clicked()
                Keys.onEnterPressed: okButton.clicked()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            id: okButton
            objectName: "okButton"
            text: qsTr("OK")
            highlighted: true
            onClicked: card.dismissed()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: okButton.clicked()
    }
}

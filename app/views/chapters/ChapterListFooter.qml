import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The chapter list's footer: add (files or a folder), remove, move up and down, and the summary of
// the book, shortened from its start when the card is narrow.
RowLayout {
    id: footer
    property bool canAddFiles: true
    property bool canAddFolder: true
    property bool canRemove: false
    property bool canMoveUp: false
    property bool canMoveDown: false
    property string summary: ""

    signal addFilesRequested()
    signal addFolderRequested()
    signal removeRequested()
    signal moveUpRequested()
    signal moveDownRequested()

    spacing: 0

    FooterButton {
        id: addButton
        objectName: "addButton"
        symbol: "plus"
        help: HelpTexts.addFiles
        helpCovered: addMenu.visible
        onClicked: addMenu.popup(addButton, 0, -addMenu.implicitHeight)

        Menu {
            id: addMenu
            objectName: "addMenu"

            MenuItem {
                text: qsTr("Add Audio Files…")
                enabled: footer.canAddFiles
                onTriggered: footer.addFilesRequested()
            }
            MenuItem {
                text: qsTr("Add Folder…")
                enabled: footer.canAddFolder
                onTriggered: footer.addFolderRequested()
            }
        }
    }
    FooterButton {
        objectName: "removeButton"
        symbol: "minus"
        help: HelpTexts.removeChapters
        enabled: footer.canRemove
        onClicked: footer.removeRequested()
    }
    Rectangle {
        Layout.leftMargin: 6
        Layout.rightMargin: 6
        implicitWidth: 1
        implicitHeight: 16
        color: Theme.separator
    }
    FooterButton {
        objectName: "moveUpButton"
        symbol: "chevron.up"
        help: HelpTexts.moveUp
        enabled: footer.canMoveUp
        onClicked: footer.moveUpRequested()
    }
    FooterButton {
        objectName: "moveDownButton"
        symbol: "chevron.down"
        help: HelpTexts.moveDown
        enabled: footer.canMoveDown
        onClicked: footer.moveDownRequested()
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 12
    }
    // All the room the buttons leave, up to the text's own width: cut only when it does not fit.
    // Its width comes from the row alone; a bound that read the row's width would lay the row out
    // again from its own result. The row places its items on whole pixels, so the text's width is
    // rounded up, or a fraction of a pixel would cut it.
    Label {
        id: summary
        objectName: "summary"
        Layout.fillWidth: true
        Layout.preferredWidth: Math.ceil(implicitWidth)
        Layout.maximumWidth: Math.ceil(implicitWidth)
        text: footer.summary
        textFormat: Text.PlainText
        elide: Text.ElideLeft
        maximumLineCount: 1
        font: Theme.caption
        color: Theme.secondary

        HoverHandler { id: summaryHover }
        PlainToolTip {
            visible: summaryHover.hovered && summary.text !== ""
            text: summary.text
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The chapter list card: the chapters in book order (or the empty state), the footer with its
// buttons and summary, and the drop target for audio files and folders.
Card {
    id: card
    required property AppState state
    property Preferences preferences: null

    implicitWidth: 440
    implicitHeight: 400

    ChapterListController {
        id: controller
        state: card.state
        preferences: card.preferences
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: list
            objectName: "chapterList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            focus: true
            activeFocusOnTab: true
            topMargin: 6
            bottomMargin: 6
            boundsBehavior: Flickable.StopAtBounds
            model: controller.rows
            ScrollBar.vertical: ScrollBar {}

            // Where a dragged row would land: before the row at this offset, or at the end.
            property int dropOffset: -1

            function offsetAt(y) {
                const row = indexAt(8, y + contentY)
                if (row < 0)
                    return y + contentY < originY + topMargin ? 0 : count
                const item = itemAtIndex(row)
                return y + contentY - item.y > item.height / 2 ? row + 1 : row
            }

            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                    controller.removeSelected()
                    event.accepted = true
                }
            }

            delegate: Rectangle {
                id: delegate
                required property int index
                required property string title
                required property string fileName
                required property string analysis
                required property var failureMessage
                required property string startText
                required property string startLabel
                required property string lengthText
                required property string lengthLabel
                required property bool editing
                required property bool selected

                width: ListView.view.width - 12
                x: 6
                implicitHeight: chapterRow.implicitHeight
                radius: 6
                color: selected ? Theme.faded(Theme.accent, list.activeFocus ? 0.3 : 0.18) : "transparent"

                ChapterRow {
                    id: chapterRow
                    anchors.fill: parent
                    number: delegate.index + 1
                    title: delegate.title
                    fileName: delegate.fileName
                    analysis: delegate.analysis
                    failureMessage: delegate.failureMessage ?? ""
                    startText: delegate.startText
                    startLabel: delegate.startLabel
                    lengthText: delegate.lengthText
                    lengthLabel: delegate.lengthLabel
                    editing: delegate.editing
                    selected: delegate.selected
                    onRenameCommitted: (newTitle) => controller.rename(delegate.index, newTitle)
                    onEditingEnded: {
                        controller.endEditing()
                        list.forceActiveFocus()
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: !delegate.editing
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    property real pressY: 0
                    property bool dragging: false

                    onPressed: (mouse) => {
                        // Taking the focus here, inside the list, ends an inline edit of another row.
                        forceActiveFocus()
                        pressY = mouse.y
                        dragging = false
                        if (mouse.button === Qt.RightButton) {
                            controller.openMenu(delegate.index)
                            contextMenu.popup()
                        }
                    }
                    onPositionChanged: (mouse) => {
                        if (!(mouse.buttons & Qt.LeftButton))
                            return
                        if (!dragging && Math.abs(mouse.y - pressY) >= Qt.styleHints.startDragDistance)
                            dragging = true
                        if (dragging)
                            list.dropOffset = list.offsetAt(mapToItem(list, 0, mouse.y).y)
                    }
                    onReleased: (mouse) => {
                        if (dragging && list.dropOffset >= 0)
                            controller.move(delegate.index, list.dropOffset)
                        dragging = false
                        list.dropOffset = -1
                    }
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.LeftButton)
                            controller.click(delegate.index, mouse.modifiers)
                    }
                    onDoubleClicked: (mouse) => {
                        if (mouse.button === Qt.LeftButton)
                            controller.activate(delegate.index)
                    }
                }
            }

            // The line where dragged rows would land.
            Rectangle {
                visible: list.dropOffset >= 0
                x: 6
                width: list.width - 12
                height: 2
                color: Theme.accent
                y: {
                    if (list.dropOffset < 0 || list.count === 0)
                        return 0
                    const item = list.itemAtIndex(Math.min(list.dropOffset, list.count - 1))
                    if (!item)
                        return 0
                    const edge = list.dropOffset < list.count ? item.y : item.y + item.height
                    return edge - list.contentY - 1
                }
            }

            MouseArea {
                anchors.fill: parent
                z: -1
                acceptedButtons: Qt.RightButton
                onPressed: {
                    controller.openMenu(-1)
                    contextMenu.popup()
                }
            }
        }

        // The empty state.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: list.count === 0
            spacing: 8

            Item { Layout.fillHeight: true }
            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 40
                implicitHeight: 40
                name: "waveform"
                color: Theme.secondary
                Accessible.ignored: true
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("No Chapters")
                font.pointSize: Theme.title3.pointSize
                font.weight: Font.DemiBold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: card.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: HelpTexts.emptyChapterList
                textFormat: Text.PlainText
                color: Theme.secondary
            }
            SecondaryButton {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Add Audio Files…")
                onClicked: controller.presentAddFilesPanel()
            }
            Item { Layout.fillHeight: true }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 0

            FooterButton {
                objectName: "addButton"
                symbol: "plus"
                help: HelpTexts.addFiles
                onClicked: controller.presentAddFilesPanel()
            }
            FooterButton {
                objectName: "removeButton"
                symbol: "minus"
                help: HelpTexts.removeChapters
                enabled: controller.canRemove
                onClicked: controller.removeSelected()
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
                enabled: card.state.canMoveSelectionUp
                onClicked: controller.moveUp()
            }
            FooterButton {
                objectName: "moveDownButton"
                symbol: "chevron.down"
                help: HelpTexts.moveDown
                enabled: card.state.canMoveSelectionDown
                onClicked: controller.moveDown()
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 12
            }
            Label {
                id: summary
                objectName: "summary"
                Layout.maximumWidth: card.width - 160
                text: controller.summary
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
    }

    Menu {
        id: contextMenu
        objectName: "chapterMenu"

        MenuItem {
            text: qsTr("Rename")
            visible: controller.menuShowsRename
            height: visible ? implicitHeight : 0
            onTriggered: controller.renameFromMenu()
        }
        MenuItem {
            text: qsTr("Move Up")
            enabled: card.state.canMoveSelectionUp
            onTriggered: controller.moveUp()
        }
        MenuItem {
            text: qsTr("Move Down")
            enabled: card.state.canMoveSelectionDown
            onTriggered: controller.moveDown()
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Show in Folder")
            onTriggered: controller.showMenuChapters()
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Remove")
            onTriggered: controller.removeMenuChapters()
        }
    }

    DropTarget {
        id: dropTarget
        objectName: "chapterDropTarget"
        anchors.fill: parent
        kind: DropTarget.Files
        onFilesDropped: (urls) => controller.addFiles(urls)
    }

    DropHighlight {
        anchors.fill: parent
        visible: dropTarget.containsDrag
    }
}

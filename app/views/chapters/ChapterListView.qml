import QtQuick
import QtQuick.Controls
import Marlowen

// The chapter list card: the chapters in book order (or the empty state), the footer with its
// buttons and summary, and the drop target for audio files and folders.
Card {
    id: card
    required property ChapterListController controller
    // The footer's, the menu's and the keys' actions.
    required property CommandsController commands

    implicitWidth: 440
    implicitHeight: 400

    // Placed by anchors: the list and the empty state take turns in one place, and no layout has to
    // remember the width of the one that was hidden.
    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: separator.top

        ListView {
            id: list
            objectName: "chapterList"
            anchors.fill: parent
            visible: count > 0
            clip: true
            focus: true
            activeFocusOnTab: true
            topMargin: 6
            bottomMargin: 6
            boundsBehavior: Flickable.StopAtBounds
            model: card.controller.rows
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
                    card.commands.trigger(AppCommands.Remove)
                    event.accepted = true
                }
            }

            delegate: ChapterListDelegate {
                id: row
                listController: card.controller
                onMenuRequested: contextMenu.popup()
                onDraggedTo: (y) => list.dropOffset = list.offsetAt(y)
                onDropped: {
                    if (list.dropOffset >= 0)
                        card.controller.move(row.index, list.dropOffset)
                    list.dropOffset = -1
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
                    card.controller.openMenu(-1)
                    contextMenu.popup()
                }
            }
        }

        ChapterListEmptyState {
            anchors.fill: parent
            visible: list.count === 0
            onAddFilesRequested: card.commands.trigger(AppCommands.AddAudioFiles)
            onAddFolderRequested: card.commands.trigger(AppCommands.AddFolder)
        }
    }

    Rectangle {
        id: separator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        anchors.bottomMargin: 8
        height: 1
        color: Theme.separator
    }

    ChapterListFooter {
        id: footer
        objectName: "chapterFooter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        canAddFiles: card.commands.enabled[AppCommands.AddAudioFiles] === true
        canAddFolder: card.commands.enabled[AppCommands.AddFolder] === true
        canRemove: card.commands.enabled[AppCommands.Remove] === true
        canMoveUp: card.commands.enabled[AppCommands.MoveUp] === true
        canMoveDown: card.commands.enabled[AppCommands.MoveDown] === true
        summary: card.controller.summary
        onAddFilesRequested: card.commands.trigger(AppCommands.AddAudioFiles)
        onAddFolderRequested: card.commands.trigger(AppCommands.AddFolder)
        onRemoveRequested: card.commands.trigger(AppCommands.Remove)
        onMoveUpRequested: card.commands.trigger(AppCommands.MoveUp)
        onMoveDownRequested: card.commands.trigger(AppCommands.MoveDown)
    }

    Menu {
        id: contextMenu
        objectName: "chapterMenu"

        MenuItem {
            text: qsTr("Rename")
            visible: card.controller.menuShowsRename
            height: visible ? implicitHeight : 0
            onTriggered: card.controller.renameFromMenu()
        }
        MenuItem {
            text: qsTr("Move Up")
            enabled: card.commands.enabled[AppCommands.MoveUp] === true
            onTriggered: card.commands.trigger(AppCommands.MoveUp)
        }
        MenuItem {
            text: qsTr("Move Down")
            enabled: card.commands.enabled[AppCommands.MoveDown] === true
            onTriggered: card.commands.trigger(AppCommands.MoveDown)
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Show in Folder")
            onTriggered: card.controller.showMenuChapters()
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Remove")
            onTriggered: card.controller.removeMenuChapters()
        }
    }

    DropTarget {
        id: dropTarget
        objectName: "chapterDropTarget"
        anchors.fill: parent
        kind: DropTarget.Files
        onFilesDropped: (urls) => card.controller.addFiles(urls)
    }

    DropHighlight {
        anchors.fill: parent
        visible: dropTarget.containsDrag
    }

    MessageAlert {
        id: openFailure
        objectName: "showFilesFailureAlert"
    }
    Connections {
        target: card.controller
        function onOpenFailed(title, text) { openFailure.show(title, text) }
    }
}

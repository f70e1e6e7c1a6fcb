import QtQuick
import QtQuick.Controls
import Marlowen

// One row of the chapter list, bound to its model's roles: the chapter, its selection highlight,
// and the gestures on it (click, double-click, right-click, drag), which go to the controller or
// up to the list as signals.
Rectangle {
    id: delegate
    objectName: "chapterRow"
    required property ChapterListController listController
    required property int index
    required property string title
    required property string fileName
    required property int status
    required property var failureMessage
    required property string startText
    required property string startLabel
    required property string lengthText
    required property string lengthLabel
    required property bool editing
    required property bool selected

    // A right-click: the controller knows the chapters, the list opens its menu.
    signal menuRequested()
    // A drag of this row is over the list at `y`, in the list's coordinates.
    signal draggedTo(real y)
    // The drag was let go.
    signal dropped()

    width: ListView.view.width - 12
    x: 6
    implicitHeight: chapterRow.implicitHeight
    radius: 6
    color: selected ? Theme.faded(Theme.accent, ListView.view.activeFocus ? 0.3 : 0.18) : "transparent"

    ChapterRow {
        id: chapterRow
        anchors.fill: parent
        number: delegate.index + 1
        title: delegate.title
        fileName: delegate.fileName
        status: delegate.status
        failureMessage: delegate.failureMessage ?? ""
        startText: delegate.startText
        startLabel: delegate.startLabel
        lengthText: delegate.lengthText
        lengthLabel: delegate.lengthLabel
        editing: delegate.editing
        selected: delegate.selected
        onRenameCommitted: (newTitle) => delegate.listController.rename(delegate.index, newTitle)
        onEditingEnded: {
            delegate.listController.endEditing()
            delegate.ListView.view.forceActiveFocus()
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
                delegate.listController.openMenu(delegate.index)
                delegate.menuRequested()
            }
        }
        onPositionChanged: (mouse) => {
            if (!(mouse.buttons & Qt.LeftButton))
                return
            if (!dragging && Math.abs(mouse.y - pressY) >= Qt.styleHints.startDragDistance)
                dragging = true
            if (dragging)
                delegate.draggedTo(mapToItem(delegate.ListView.view, 0, mouse.y).y)
        }
        onReleased: (mouse) => {
            if (dragging)
                delegate.dropped()
            dragging = false
        }
        onClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                delegate.listController.click(delegate.index, mouse.modifiers)
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                delegate.listController.activate(delegate.index)
        }
    }
}

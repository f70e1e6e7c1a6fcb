import QtQuick
import QtQuick.Controls
import Marlowen

// The book's cover, or a dashed placeholder; takes an image file or image data dropped on it and
// offers a menu to choose, paste or remove the cover. It fills the frame its card gives it.
Item {
    id: well
    required property CoverWellController controller
    // The Choose, Paste and Remove of its menu.
    required property CommandsController commands

    Accessible.role: Accessible.Graphic
    Accessible.name: image.decoded ? qsTr("Cover image") : HelpTexts.noCover
    Accessible.description: qsTr("Drop an image here, or use Choose or Paste")

    CoverImage {
        id: image
        anchors.fill: parent
        imageData: well.controller.coverData
        fill: false
        radius: 10
    }

    Canvas {
        id: dashes
        anchors.fill: parent
        visible: !image.decoded
        property color stroke: Theme.tertiary
        onStrokeChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.strokeStyle = stroke
            context.lineWidth = 2
            context.setLineDash([3, 2]) // in line widths: 6 on, 4 off
            context.beginPath()
            context.roundedRect(1, 1, width - 2, height - 2, 9, 9)
            context.stroke()
        }
    }

    Column {
        anchors.centerIn: parent
        visible: !image.decoded
        spacing: 4
        Accessible.ignored: true

        Repeater {
            model: [HelpTexts.coverShortcut, qsTr("or"), qsTr("Drag Image Here")]
            Label {
                required property string modelData
                anchors.horizontalCenter: parent.horizontalCenter
                text: modelData
                font: Theme.callout
                color: Theme.secondary
                Accessible.ignored: true
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: menu.popup()
    }

    Menu {
        id: menu
        objectName: "coverMenu"

        MenuItem {
            text: qsTr("Choose…")
            enabled: well.commands.enabled[AppCommands.ChooseCover] === true
            onTriggered: well.commands.trigger(AppCommands.ChooseCover)
        }
        MenuItem {
            text: qsTr("Paste")
            enabled: well.commands.enabled[AppCommands.PasteCover] === true
            onTriggered: well.commands.trigger(AppCommands.PasteCover)
        }
        MenuItem {
            text: qsTr("Remove")
            enabled: well.commands.enabled[AppCommands.RemoveCover] === true
            onTriggered: well.commands.trigger(AppCommands.RemoveCover)
        }
    }

    DropTarget {
        id: dropTarget
        objectName: "coverDropTarget"
        anchors.fill: parent
        kind: DropTarget.Image
        onImageFileDropped: (url) => well.controller.setCoverFromFile(url)
        onImageDataDropped: (bytes) => well.controller.setCoverFromData(bytes)
    }

    DropHighlight {
        anchors.fill: parent
        radius: 10
        fillOpacity: 0.10
        visible: dropTarget.containsDrag
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Marlowen

// The output folder control: "Choose…" while no folder resolves, else a menu named after the
// folder, with its icon, whose one item chooses another.
Item {
    id: control
    required property SettingsController controller
    readonly property alias folderDialog: dialog

    implicitWidth: control.controller.hasDestination ? menuButton.implicitWidth : chooseButton.implicitWidth
    implicitHeight: control.controller.hasDestination ? menuButton.implicitHeight : chooseButton.implicitHeight

    Button {
        id: chooseButton
        objectName: "chooseButton"
        visible: !control.controller.hasDestination
        text: qsTr("Choose…")
        onClicked: dialog.open()
    }

    Button {
        id: menuButton
        objectName: "destinationButton"
        visible: control.controller.hasDestination
        text: control.controller.destinationName
        icon.name: control.controller.destinationIcon
        icon.source: Theme.symbol("folder")
        display: AbstractButton.TextBesideIcon
        onClicked: menu.popup(menuButton, 0, menuButton.height)

        Menu {
            id: menu
            MenuItem {
                objectName: "otherItem"
                text: qsTr("Other…")
                onTriggered: dialog.open()
            }
        }
    }

    FolderDialog {
        id: dialog
        currentFolder: control.controller.destination
        onAccepted: control.controller.setDestination(selectedFolder)
    }
}

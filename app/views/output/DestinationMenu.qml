import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The output folder control: "Choose…" while no folder resolves, else a menu named after the
// folder, with its icon, whose one item chooses another.
Item {
    id: control
    required property SettingsController controller
    // The room the form leaves; a longer folder name is cut to fit.
    property real maximumWidth: 320

    implicitWidth: control.controller.hasDestination ? menuButton.width : chooseButton.implicitWidth
    implicitHeight: control.controller.hasDestination ? menuButton.implicitHeight : chooseButton.implicitHeight

    Button {
        id: chooseButton
        objectName: "chooseButton"
        visible: !control.controller.hasDestination
        text: qsTr("Choose…")
        onClicked: control.controller.chooseDestination()
    }

    Button {
        id: menuButton
        objectName: "destinationButton"
        visible: control.controller.hasDestination
        width: Math.min(implicitWidth, control.maximumWidth)
        text: control.controller.destinationName
        icon.name: control.controller.destinationIcon
        icon.source: Theme.symbol("folder")
        display: AbstractButton.TextBesideIcon
        // Room for the drop-down sign, as the pickers beside it have.
        rightPadding: leftPadding + indicator.width + spacing
        onClicked: menu.popup(menuButton, 0, menuButton.height)

        SymbolIcon {
            id: indicator
            objectName: "dropDownIndicator"
            anchors.right: parent.right
            anchors.rightMargin: menuButton.leftPadding
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            name: "arrowtriangle.down.fill"
            color: Theme.secondary
        }

        Menu {
            id: menu
            MenuItem {
                objectName: "otherItem"
                text: qsTr("Other…")
                onTriggered: control.controller.chooseDestination()
            }
        }
    }
}

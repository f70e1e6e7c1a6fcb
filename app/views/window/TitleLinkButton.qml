import QtQuick
import QtQuick.Controls
import Marlowen

// A borderless symbol button of the title strip; its help text is also what it is called.
ToolButton {
    id: button
    required property string symbol
    required property string help
    // Set while a menu the button opened lies over its help.
    property bool helpCovered: false

    flat: true
    hoverEnabled: true
    padding: 2
    Accessible.name: help

    contentItem: SymbolIcon {
        implicitWidth: 16
        implicitHeight: 16
        name: button.symbol
        color: Theme.secondary
    }

    PlainToolTip {
        objectName: "helpToolTip"
        visible: button.hovered && !button.helpCovered
        text: button.help
    }
}

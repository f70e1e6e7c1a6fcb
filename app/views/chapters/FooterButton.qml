import QtQuick
import QtQuick.Controls
import Marlowen

// A symbol-only button of the chapter list's footer; its help text is also what it is called.
ToolButton {
    id: button
    required property string symbol
    required property string help
    // Set while a menu the button opened lies over its help.
    property bool helpCovered: false

    implicitWidth: 24
    implicitHeight: 20
    padding: 0
    flat: true
    Accessible.name: help

    contentItem: SymbolIcon {
        name: button.symbol
        color: button.enabled ? Theme.text : Theme.placeholder
        implicitWidth: 16
        implicitHeight: 16
    }

    PlainToolTip {
        visible: button.hovered && !button.helpCovered
        text: button.help
    }
}

import QtQuick
import QtQuick.Controls
import Marlowen

// A borderless symbol button of the title strip; its help text is also what it is called.
ToolButton {
    id: button
    required property string symbol
    required property string help

    flat: true
    padding: 2
    Accessible.name: help

    contentItem: SymbolIcon {
        implicitWidth: 16
        implicitHeight: 16
        name: button.symbol
        color: Theme.secondary
    }

    PlainToolTip {
        visible: button.hovered
        text: button.help
    }
}

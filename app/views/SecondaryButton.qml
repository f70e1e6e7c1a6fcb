import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The secondary button of the windows: a bordered button, optionally with a symbol before its text
// and a help text as tooltip.
Button {
    id: button
    property string symbol: ""
    property string help: ""

    flat: false

    contentItem: RowLayout {
        spacing: 6

        Item { Layout.fillWidth: true }
        SymbolIcon {
            visible: button.symbol !== ""
            implicitWidth: 16
            implicitHeight: 16
            name: button.symbol
            color: label.color
        }
        Label {
            id: label
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.enabled ? button.palette.buttonText : Theme.placeholder
        }
        Item { Layout.fillWidth: true }
    }

    PlainToolTip {
        visible: button.help !== "" && button.hovered
        text: button.help
    }
}

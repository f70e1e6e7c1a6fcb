import QtQuick
import QtQuick.Controls
import Marlowen

// The secondary button of the windows: a bordered button, optionally with a symbol before its text
// and a help text as tooltip.
Button {
    id: button
    property string symbol: ""
    property string help: ""

    flat: false
    icon.source: symbol ? Theme.symbol(symbol) : ""
    icon.color: button.enabled ? button.palette.buttonText : Theme.placeholder
    icon.width: 16
    icon.height: 16

    PlainToolTip {
        visible: button.help !== "" && button.hovered
        text: button.help
    }
}

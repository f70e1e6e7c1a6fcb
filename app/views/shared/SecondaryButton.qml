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

    // Its natural width is worked out from the label and the symbol alone, so that it is right even
    // for a button that was hidden when its layout last ran.
    contentItem: Item {
        id: content
        readonly property bool hasSymbol: button.symbol !== ""
        implicitWidth: (hasSymbol ? icon.implicitWidth + row.spacing : 0) + label.implicitWidth
        implicitHeight: Math.max(hasSymbol ? icon.implicitHeight : 0, label.implicitHeight)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6

            SymbolIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                visible: content.hasSymbol
                implicitWidth: 16
                implicitHeight: 16
                name: button.symbol
                color: label.color
            }
            Label {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.enabled ? button.palette.buttonText : Theme.placeholder
            }
        }
    }

    PlainToolTip {
        visible: button.help !== "" && button.hovered
        text: button.help
    }
}

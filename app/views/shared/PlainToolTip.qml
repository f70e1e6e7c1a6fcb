import QtQuick
import QtQuick.Controls
import Marlowen

// A tooltip that shows its text exactly as given: help texts, and messages and names from outside.
// It is as wide as its longest line, up to a bound past which lines wrap.
ToolTip {
    id: tip
    // A wrapping text reports the width of all its lines laid end to end; the widest line is
    // measured without wrapping.
    readonly property real maximumTextWidth: 480

    delay: Qt.styleHints.mousePressAndHoldInterval
    implicitWidth: Math.ceil(Math.min(natural.implicitWidth, maximumTextWidth)) + leftPadding + rightPadding

    Text {
        id: natural
        visible: false
        text: tip.text
        textFormat: Text.PlainText
        font: Theme.callout
    }

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.callout
        color: palette.toolTipText
    }
}

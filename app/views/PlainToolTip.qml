import QtQuick
import QtQuick.Controls
import Marlowen

// A tooltip that shows its text exactly as given: help texts, and messages and names from outside.
ToolTip {
    id: tip
    delay: Qt.styleHints.mousePressAndHoldInterval
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.callout
        color: palette.toolTipText
    }
}

import QtQuick
import QtQuick.Controls

// A tooltip that shows its text exactly as given: help texts, and messages and names from outside.
ToolTip {
    delay: Qt.styleHints.mousePressAndHoldInterval
    contentItem: Text {
        text: parent ? parent.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.callout
        color: palette.toolTipText
    }
}

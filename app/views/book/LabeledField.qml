import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// A caption over a plain text field on a soft rounded background, with an optional note below.
// The caption is hidden from accessibility: the field carries the same words.
ColumnLayout {
    id: field
    required property string label
    property alias text: input.text
    property string footer: ""
    property alias input: input

    signal edited(string text)

    spacing: 4

    Label {
        text: field.label
        font: Theme.caption
        color: Theme.secondary
        Accessible.ignored: true
    }
    TextField {
        id: input
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        implicitWidth: 120
        placeholderText: field.label
        Accessible.name: field.label
        selectByMouse: true
        // A text longer than the field shows its start while it is not edited, whatever set it: the
        // caret, which the field keeps in view, waits at the start.
        function showStart() {
            if (!activeFocus)
                cursorPosition = 0
        }
        onActiveFocusChanged: showStart()
        onTextChanged: showStart()
        leftPadding: 8
        rightPadding: 8
        topPadding: 6
        bottomPadding: 6
        background: Rectangle {
            radius: 7
            color: Theme.faded(Theme.quaternary, 0.6)
            border.width: input.activeFocus ? 1 : 0
            border.color: Theme.accent
        }
        onTextEdited: field.edited(text)
    }
    Label {
        Layout.fillWidth: true
        visible: field.footer !== ""
        text: field.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.caption
        color: Theme.orange
    }
}

import QtQuick
import QtQuick.Controls
import Marlowen

// The field that stands in for a chapter's title while it is renamed. Return and losing the focus
// commit the draft; Esc ends the edit without committing. Every way out ends the edit once.
TextField {
    id: editor
    required property string title
    property bool cancelled: false
    property bool ended: false

    signal commit(string draft)
    signal end()

    placeholderText: qsTr("Chapter title")
    selectByMouse: true
    font: Theme.body

    Component.onCompleted: {
        text = title
        selectAll()
        forceActiveFocus()
    }

    onAccepted: editor.focus = false
    Keys.onEscapePressed: {
        editor.cancelled = true
        editor.focus = false
    }
    onActiveFocusChanged: {
        if (activeFocus || ended)
            return
        ended = true
        if (!cancelled)
            commit(text)
        end()
    }
}

import QtQuick
import QtQuick.Controls
import Marlowen

// The field that stands in for a chapter's title while it is renamed. Return and losing the focus
// commit the draft; Esc ends the edit without committing. Every way out ends the edit once. A menu
// of the window (the Edit menu among them) borrows the focus without ending the edit: its commands
// act on this field, which takes the focus back when the menu hands it to nothing in particular.
TextField {
    id: editor
    required property string title
    property bool cancelled: false
    property bool ended: false
    // A menu holds the focus, or a closing menu left it unclaimed.
    property bool lent: false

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

    // Return and Esc leave the field on purpose; any other loss of the focus is weighed in follow().
    property bool leaving: false
    function leave() {
        leaving = true
        editor.focus = false
    }
    onAccepted: leave()
    Keys.onEscapePressed: {
        editor.cancelled = true
        leave()
    }

    // Cut and Copy from a menu find the selection still there.
    persistentSelection: true

    function inMenu(item) {
        for (let each = item; each; each = each.parent) {
            if (each === editor.Overlay.overlay)
                return true
        }
        return false
    }
    // Nowhere, the window itself or a focus scope the field lies in: where a closing menu leaves the
    // focus, which nobody chose.
    function unclaimed(item) {
        if (item === null)
            return true
        for (let each = editor.parent; each; each = each.parent) {
            if (each === item)
                return true
        }
        return false
    }
    function finish() {
        ended = true
        lent = false
        if (!cancelled)
            commit(text)
        end()
    }
    function reclaim() {
        if (!ended && lent && !activeFocus && unclaimed(editor.Window.activeFocusItem))
            forceActiveFocus()
    }
    // The focus went to `item`: a menu borrows it, an unclaimed focus comes back, anything else ends
    // the edit.
    function follow(item) {
        if (inMenu(item)) {
            lent = true
        } else if (unclaimed(item)) {
            lent = true
            Qt.callLater(reclaim)
        } else {
            finish()
        }
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            lent = false
            return
        }
        if (ended)
            return
        if (leaving)
            finish()
        else
            follow(editor.Window.activeFocusItem)
    }
    // A menu command that moves the edit elsewhere takes this field away while the menu holds the
    // focus; the draft is kept all the same.
    Component.onDestruction: {
        if (lent && !ended && !cancelled)
            commit(text)
    }
    Connections {
        target: editor.Window
        enabled: editor.lent
        function onActiveFocusItemChanged() {
            if (!editor.activeFocus && !editor.ended)
                editor.follow(editor.Window.activeFocusItem)
        }
    }
}

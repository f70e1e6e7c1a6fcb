import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// A message over the window, drawn like the application's cards: a headline, the message wrapped
// across the card's width, and OK (Return or Esc).
Dialog {
    id: alert
    property string message: ""

    // Shows `message` under `title`.
    function show(title, message) {
        alert.title = title
        alert.message = message
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(420, parent ? parent.width - 48 : 420)
    padding: 24
    topPadding: 10
    bottomPadding: 6
    standardButtons: Dialog.Ok

    background: Rectangle {
        radius: 16
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.faded(Theme.separator, 0.5)
    }

    header: Label {
        objectName: "alertTitle"
        topPadding: 22
        leftPadding: 24
        rightPadding: 24
        text: alert.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.headline
    }

    contentItem: Label {
        objectName: "alertMessage"
        text: alert.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.secondary
    }

    // Esc closes through the popup's own policy; Return is the default button's. Shortcuts of the
    // window below a modal popup do not fire, so the card underneath does not take Return too.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: alert.visible
        onActivated: alert.accept()
    }

    footer: DialogButtonBox {
        standardButtons: alert.standardButtons
        alignment: Qt.AlignRight
        leftPadding: 24
        rightPadding: 24
        bottomPadding: 20
        topPadding: 8
        background: null
    }
}

import QtQuick
import QtQuick.Controls
import Marlowen

// The settings window: the form at its own size. Esc and Ctrl+W close it, as desktop settings
// windows do; an open picker takes Esc for itself first.
ApplicationWindow {
    id: window
    required property Preferences preferences

    title: qsTr("Settings")
    width: form.width + 40
    height: form.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    // An open picker's list lies on the overlay and takes Esc for itself.
    Shortcut {
        sequence: "Esc"
        enabled: window.Overlay.overlay === null || window.Overlay.overlay.children.length === 0
        onActivated: window.close()
    }

    SettingsView {
        id: form
        objectName: "preferencesView"
        x: 20
        y: 20
        preferences: window.preferences
    }
}

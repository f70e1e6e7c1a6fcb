import QtQuick
import QtQuick.Controls
import Marlowen

// The settings window: the form at its own size.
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

    PreferencesView {
        id: form
        objectName: "preferencesView"
        x: 20
        y: 20
        preferences: window.preferences
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The result card's invitation to sponsor the app, on a faint pink panel.
Rectangle {
    id: prompt
    required property SupportStore support

    implicitWidth: row.implicitWidth + 36
    implicitHeight: row.implicitHeight + 36
    radius: 12
    color: Theme.faded(Theme.pink, 0.08)
    border.width: 1
    border.color: Theme.faded(Theme.pink, 0.3)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 18
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon {
                implicitWidth: Theme.title3.pixelSize > 0 ? Theme.title3.pixelSize : 20
                implicitHeight: implicitWidth
                name: "heart.fill"
                color: Theme.pink
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                font: Theme.headline
                wrapMode: Text.Wrap
                text: qsTr("Enjoying the app? Become a sponsor.")
            }
            Label {
                Layout.fillWidth: true
                font: Theme.callout
                color: Theme.secondary
                wrapMode: Text.Wrap
                text: qsTr("The app stays free. Tips keep it improving.")
            }
        }
        Item { Layout.minimumWidth: 8; Layout.fillWidth: false }
        SupportButton {
            support: prompt.support
            isLarge: true
        }
    }
}

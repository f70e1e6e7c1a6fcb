import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// A card's title beside its symbol on an accent-coloured tile.
RowLayout {
    id: header
    required property string title
    required property string symbol

    spacing: 8

    Rectangle {
        implicitWidth: 26
        implicitHeight: 26
        radius: 6
        color: Theme.accent
        Accessible.ignored: true

        SymbolIcon {
            anchors.centerIn: parent
            implicitWidth: 14
            implicitHeight: 14
            name: header.symbol
            color: "white"
        }
    }
    Label {
        text: header.title
        textFormat: Text.PlainText
        font: Theme.headline
        Accessible.role: Accessible.Heading
    }
}

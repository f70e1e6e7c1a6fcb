import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The inspector's main button: reviews the book, then creates the audiobook.
Button {
    id: button

    // The prominent style: filled with the accent colour while it can be pressed.
    background: Rectangle {
        radius: 8
        color: !button.enabled ? Theme.quaternary
                               : button.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
    }
    implicitHeight: Math.max(32, implicitContentHeight) + topPadding + bottomPadding
    topPadding: 8
    bottomPadding: 8
    Accessible.name: qsTr("Bind")
    Accessible.description: qsTr("Shows a summary, then creates the M4B audiobook")

    contentItem: RowLayout {
        spacing: 8

        Item { Layout.fillWidth: true }
        SymbolIcon {
            implicitWidth: 18
            implicitHeight: 18
            name: "book.closed.fill"
            color: label.color
        }
        Label {
            id: label
            text: qsTr("Bind")
            font.pointSize: Theme.title3.pointSize
            font.weight: Font.DemiBold
            color: button.enabled ? "white" : Theme.placeholder
        }
        Item { Layout.fillWidth: true }
    }

    PlainToolTip {
        visible: button.hovered
        text: HelpTexts.bind
    }
}

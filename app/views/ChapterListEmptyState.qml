import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// What the chapter list shows while the book has no chapters: a symbol, the title, the help text,
// and the two choosers side by side, as none offers files and folders at once.
ColumnLayout {
    id: empty

    signal addFilesRequested()
    signal addFolderRequested()

    spacing: 8

    Item { Layout.fillHeight: true }
    SymbolIcon {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 40
        implicitHeight: 40
        name: "waveform"
        color: Theme.secondary
        Accessible.ignored: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("No Chapters")
        font.pointSize: Theme.title3.pointSize
        font.weight: Font.DemiBold
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: empty.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: HelpTexts.emptyChapterList
        textFormat: Text.PlainText
        color: Theme.secondary
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 8

        SecondaryButton {
            objectName: "emptyAddFilesButton"
            text: qsTr("Add Audio Files…")
            onClicked: empty.addFilesRequested()
        }
        SecondaryButton {
            objectName: "emptyAddFolderButton"
            text: qsTr("Add Folder…")
            onClicked: empty.addFolderRequested()
        }
    }
    Item { Layout.fillHeight: true }
}

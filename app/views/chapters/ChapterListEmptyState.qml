import QtQuick
import QtQuick.Controls
import Marlowen

// What the chapter list shows while the book has no chapters: a symbol, the title, the help text,
// and the two choosers side by side, as none offers files and folders at once. Centred in whatever
// room it is given, with the help text wrapped to that room.
Item {
    id: empty
    objectName: "emptyState"

    signal addFilesRequested()
    signal addFolderRequested()

    Column {
        id: column
        objectName: "emptyStateColumn"
        anchors.centerIn: parent
        width: Math.max(0, empty.width - 48)
        spacing: 8

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            name: "waveform"
            color: Theme.secondary
            Accessible.ignored: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No Chapters")
            font.pointSize: Theme.title3.pointSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "emptyHelp"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: HelpTexts.emptyChapterList
            textFormat: Text.PlainText
            color: Theme.secondary
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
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
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// One chapter of the list: its number, title and file name, and its timing or analysis state.
Item {
    id: row
    required property int number
    required property string title
    required property string fileName
    required property int status
    required property string failureMessage
    required property string startText
    required property string startLabel
    required property string lengthText
    required property string lengthLabel
    required property bool editing
    required property bool selected

    signal renameCommitted(string title)
    signal editingEnded()

    implicitHeight: layout.implicitHeight + 8

    Accessible.role: Accessible.ListItem
    Accessible.name: editing ? "" : qsTr("Chapter %1").arg(number) + ", " + title

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 12

        Rectangle {
            Layout.minimumWidth: 28
            Layout.minimumHeight: 28
            Layout.preferredWidth: Math.max(28, badge.implicitWidth + 8)
            radius: 6
            color: Theme.faded(Theme.accent, 0.12)
            Accessible.ignored: !row.editing

            Label {
                id: badge
                anchors.centerIn: parent
                text: row.number
                textFormat: Text.PlainText
                font.pointSize: Theme.callout.pointSize
                font.weight: Font.DemiBold
                color: Theme.accent
                Accessible.name: qsTr("Chapter %1").arg(row.number)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Loader {
                Layout.fillWidth: true
                active: row.editing
                visible: active
                sourceComponent: ChapterTitleEditor {
                    title: row.title
                    onCommit: (draft) => row.renameCommitted(draft)
                    onEnd: row.editingEnded()
                }
            }
            Label {
                objectName: "chapterTitle"
                Layout.fillWidth: true
                visible: !row.editing
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pointSize: Theme.body.pointSize
                font.weight: Font.Medium
                // Kept while a sheet disables the window, so the title never fades below its file name.
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                text: row.fileName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: Theme.callout
                color: Theme.secondary
            }
        }

        Item {
            Layout.minimumWidth: 8
            Layout.preferredWidth: 8
        }

        ColumnLayout {
            visible: row.status === ChapterListModel.Ready
            spacing: 2
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight

            Label {
                Layout.alignment: Qt.AlignRight
                objectName: "startText"
                text: row.startText
                textFormat: Text.PlainText
                font.pointSize: Theme.callout.pointSize
                font.weight: Font.Medium
                // Kept under the sheet too, so the start never fades below the length beneath it.
                color: Theme.text
                Accessible.name: row.startLabel
            }
            Label {
                Layout.alignment: Qt.AlignRight
                objectName: "lengthText"
                text: row.lengthText
                textFormat: Text.PlainText
                font: Theme.callout
                color: Theme.secondary
                Accessible.name: row.lengthLabel
            }
        }
        SymbolIcon {
            visible: row.status === ChapterListModel.Failed
            name: "exclamationmark.triangle.fill"
            color: Theme.yellow
            implicitWidth: 16
            implicitHeight: 16
            Accessible.role: Accessible.StaticText
            Accessible.name: row.failureMessage

            HoverHandler { id: warningHover }
            PlainToolTip {
                visible: warningHover.hovered
                text: row.failureMessage
            }
        }
        Spinner {
            visible: row.status === ChapterListModel.Pending
            Accessible.name: qsTr("Analyzing")
        }
    }
}

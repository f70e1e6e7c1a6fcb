import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The settings window's form, in three groups: where books go and which library receives them;
// how audio is re-encoded; chapters and sorting. Every control writes its preference at once.
ColumnLayout {
    id: form
    required property Preferences preferences
    // What asks for the output folder; the desktop's dialogs while none is given.
    property QtObject folderChooser: null

    width: 520
    spacing: 12
    // The widest row label of all groups, so that the groups' columns line up.
    property real labelWidth: 0

    SettingsController {
        id: controller
        preferences: form.preferences
        folderChooser: form.folderChooser
    }

    component Section: Frame {
        Layout.fillWidth: true
        padding: 14
        background: Rectangle {
            radius: 8
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.faded(Theme.separator, 0.5)
        }
    }
    // A picker as wide as the longest text it offers, in whatever font it is shown.
    component Picker: ComboBox {
        implicitContentWidthPolicy: ComboBox.WidestText
    }
    component RowLabel: Label {
        objectName: "rowLabel"
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        Layout.preferredWidth: form.labelWidth
        horizontalAlignment: Text.AlignRight
        onImplicitWidthChanged: form.labelWidth = Math.max(form.labelWidth, implicitWidth)
        Component.onCompleted: form.labelWidth = Math.max(form.labelWidth, implicitWidth)
    }

    Section {
        // At its natural width, as the other group's grid, so that both label columns start and end
        // alike.
        GridLayout {
            anchors.left: parent.left
            anchors.top: parent.top
            columns: 2
            columnSpacing: 10
            rowSpacing: 10

            RowLabel { text: qsTr("Destination Folder:") }
            DestinationMenu {
                controller: controller
                // The form's width less the group's padding, the label column and the gap.
                maximumWidth: form.width - 28 - Math.ceil(form.labelWidth) - 10
            }

            RowLabel { text: qsTr("Add to Library:") }
            Picker {
                objectName: "libraryTargetPicker"
                model: controller.libraryTargetNames
                currentIndex: controller.libraryTargetIndex
                onActivated: (index) => controller.libraryTargetIndex = index
            }
        }
    }

    Section {
        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            GridLayout {
                columns: 2
                columnSpacing: 10
                rowSpacing: 10

                RowLabel { text: qsTr("Re-encode:") }
                Picker {
                    objectName: "policyPicker"
                    model: controller.policyNames
                    currentIndex: controller.policyIndex
                    onActivated: (index) => controller.policyIndex = index
                }

                RowLabel { text: qsTr("Sample Rate:") }
                Picker {
                    objectName: "sampleRatePicker"
                    model: controller.sampleRateNames
                    currentIndex: controller.sampleRateIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    onActivated: (index) => controller.sampleRateIndex = index
                }

                RowLabel { text: qsTr("Channels:") }
                RowLayout {
                    RadioButton {
                        objectName: "monoButton"
                        text: qsTr("Mono")
                        checked: controller.channelsIndex === 0
                        onToggled: if (checked) controller.channelsIndex = 0
                    }
                    RadioButton {
                        objectName: "stereoButton"
                        text: qsTr("Stereo")
                        checked: controller.channelsIndex === 1
                        onToggled: if (checked) controller.channelsIndex = 1
                    }
                }

                RowLabel { text: qsTr("Bitrate:") }
                Picker {
                    objectName: "bitratePicker"
                    model: controller.bitrateNames
                    currentIndex: controller.bitrateIndex
                    displayText: currentIndex < 0 ? "" : currentText
                    onActivated: (index) => controller.bitrateIndex = index
                }
            }
        }
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        text: qsTr("Compatible AAC files are copied without re-encoding unless “Always” is selected.")
    }

    Section {
        ColumnLayout {
            anchors.fill: parent
            CheckBox {
                objectName: "chaptersToggle"
                text: qsTr("Enable Chapters")
                checked: controller.stored.enableChapters
                onToggled: controller.stored.enableChapters = checked
            }
            CheckBox {
                objectName: "sortToggle"
                text: qsTr("Sort Audio Files When Adding")
                checked: controller.stored.sortWhenAdding
                onToggled: controller.stored.sortWhenAdding = checked
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The inspector's Book card: the cover with its buttons and note, and the book's details, written
// straight into AppState as they are typed.
Card {
    id: card
    required property AppState state
    // Where the billing button goes once the support views exist; shown only for supporters.
    property alias billingSlot: billingSlot

    CommandsController {
        id: appCommands
        state: card.state
    }

    implicitHeight: content.implicitHeight + 32

    BookCardController {
        id: controller
        state: card.state
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true

            CardHeader {
                title: qsTr("Book")
                symbol: "book.closed.fill"
            }
            Item { Layout.fillWidth: true }
            Item {
                id: billingSlot
                visible: children.length > 0
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
            NewBookButton {
                objectName: "smallNewBookButton"
                commands: appCommands
                visible: !card.state.wasBound
                enabled: !controller.isEmpty
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            CoverWell {
                objectName: "coverWell"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 150
                Layout.preferredHeight: 150
                state: card.state
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 8

                SecondaryButton {
                    Layout.fillWidth: true
                    text: qsTr("Choose…")
                    help: HelpTexts.chooseCover
                    enabled: appCommands.enabled[AppCommands.ChooseCover] === true
                    onClicked: appCommands.trigger(AppCommands.ChooseCover)
                }
                SecondaryButton {
                    Layout.fillWidth: true
                    text: qsTr("Paste")
                    help: qsTr("Use the image on the clipboard")
                    enabled: appCommands.enabled[AppCommands.PasteCover] === true
                    onClicked: appCommands.trigger(AppCommands.PasteCover)
                }
                SecondaryButton {
                    objectName: "removeCoverButton"
                    Layout.fillWidth: true
                    text: qsTr("Remove")
                    enabled: appCommands.enabled[AppCommands.RemoveCover] === true
                    onClicked: appCommands.trigger(AppCommands.RemoveCover)
                }
                Label {
                    objectName: "coverNote"
                    Layout.fillWidth: true
                    visible: card.state.coverNote !== ""
                    text: card.state.coverNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.caption
                    color: card.state.coverNoteIsError ? Theme.orange : Theme.secondary
                }
            }
        }

        LabeledField {
            objectName: "titleField"
            Layout.fillWidth: true
            label: qsTr("Title")
            text: card.state.title
            footer: controller.showsTitleFooter ? qsTr("Required to bind the book") : ""
            onEdited: (text) => card.state.title = text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            LabeledField {
                objectName: "authorField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Author")
                text: card.state.author
                onEdited: (text) => card.state.author = text
            }
            LabeledField {
                objectName: "narratorField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Narrator")
                text: card.state.narrator
                onEdited: (text) => card.state.narrator = text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            LabeledField {
                objectName: "seriesField"
                Layout.fillWidth: true
                label: qsTr("Series")
                text: card.state.series
                onEdited: (text) => card.state.series = text
            }
            LabeledField {
                objectName: "numberField"
                Layout.preferredWidth: 72
                Layout.maximumWidth: 72
                label: qsTr("Number")
                text: controller.seriesNumberText
                onEdited: (text) => controller.setSeriesNumberText(text)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                text: qsTr("Description")
                font: Theme.caption
                color: Theme.secondary
                Accessible.ignored: true
            }
            // Two to four lines, growing with the text; past four it scrolls and follows the caret.
            Flickable {
                id: descriptionScroll
                objectName: "descriptionScroll"
                Layout.fillWidth: true
                implicitHeight: Math.min(Math.max(description.contentHeight, 2 * fontMetrics.lineSpacing),
                                         4 * fontMetrics.lineSpacing)
                                + description.topPadding + description.bottomPadding
                contentWidth: width
                contentHeight: description.implicitHeight
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Rectangle {
                    parent: descriptionScroll
                    anchors.fill: parent
                    z: -1
                    radius: 7
                    color: Theme.faded(Theme.quaternary, 0.6)
                    border.width: description.activeFocus ? 1 : 0
                    border.color: Theme.accent
                }

                ScrollBar.vertical: ScrollBar {
                    policy: descriptionScroll.contentHeight > descriptionScroll.height ? ScrollBar.AsNeeded
                                                                                      : ScrollBar.AlwaysOff
                }

                TextArea.flickable: TextArea {
                    id: description
                    objectName: "descriptionField"
                    placeholderText: qsTr("Description")
                    Accessible.name: qsTr("Description")
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    text: card.state.bookDescription
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 6
                    bottomPadding: 6
                    background: null
                    onTextChanged: if (text !== card.state.bookDescription) card.state.bookDescription = text
                    // Keeps the caret's line in view as it moves past the visible lines.
                    onCursorRectangleChanged: {
                        const top = cursorRectangle.y - topPadding
                        const bottom = cursorRectangle.y + cursorRectangle.height + bottomPadding
                        if (top < descriptionScroll.contentY)
                            descriptionScroll.contentY = Math.max(0, top)
                        else if (bottom > descriptionScroll.contentY + descriptionScroll.height)
                            descriptionScroll.contentY = bottom - descriptionScroll.height
                    }

                    FontMetrics {
                        id: fontMetrics
                        font: description.font
                    }
                }
            }
        }
    }
}

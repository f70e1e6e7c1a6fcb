import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The inspector's Book card: the cover with its buttons and note, and the book's details, written
// straight into AppState as they are typed.
Card {
    id: card
    required property BookCardController controller
    required property CoverWellController coverWell
    // The new-book and cover buttons'.
    required property CommandsController commands
    // Where the billing button goes once the support views exist; shown only for supporters.
    property alias billingSlot: billingSlot

    implicitHeight: content.implicitHeight + 32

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
                commands: card.commands
                visible: !card.controller.wasBound
                enabled: !card.controller.isEmpty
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
                controller: card.coverWell
                commands: card.commands
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 8

                SecondaryButton {
                    Layout.fillWidth: true
                    text: qsTr("Choose…")
                    help: HelpTexts.chooseCover
                    enabled: card.commands.enabled[AppCommands.ChooseCover] === true
                    onClicked: card.commands.trigger(AppCommands.ChooseCover)
                }
                SecondaryButton {
                    Layout.fillWidth: true
                    text: qsTr("Paste")
                    help: qsTr("Use the image on the clipboard")
                    enabled: card.commands.enabled[AppCommands.PasteCover] === true
                    onClicked: card.commands.trigger(AppCommands.PasteCover)
                }
                SecondaryButton {
                    objectName: "removeCoverButton"
                    Layout.fillWidth: true
                    text: qsTr("Remove")
                    enabled: card.commands.enabled[AppCommands.RemoveCover] === true
                    onClicked: card.commands.trigger(AppCommands.RemoveCover)
                }
                Label {
                    objectName: "coverNote"
                    Layout.fillWidth: true
                    visible: card.controller.coverNote !== ""
                    text: card.controller.coverNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.caption
                    color: card.controller.coverNoteIsError ? Theme.orange : Theme.secondary
                }
            }
        }

        LabeledField {
            objectName: "titleField"
            Layout.fillWidth: true
            label: qsTr("Title")
            text: card.controller.details.title
            footer: card.controller.showsTitleFooter ? qsTr("Required to bind the book") : ""
            onEdited: (text) => card.controller.details.title = text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            LabeledField {
                objectName: "authorField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Author")
                text: card.controller.details.author
                onEdited: (text) => card.controller.details.author = text
            }
            LabeledField {
                objectName: "narratorField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: qsTr("Narrator")
                text: card.controller.details.narrator
                onEdited: (text) => card.controller.details.narrator = text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            LabeledField {
                objectName: "seriesField"
                Layout.fillWidth: true
                label: qsTr("Series")
                text: card.controller.details.series
                onEdited: (text) => card.controller.details.series = text
            }
            LabeledField {
                objectName: "numberField"
                Layout.preferredWidth: 72
                Layout.maximumWidth: 72
                label: qsTr("Number")
                text: card.controller.seriesNumberText
                onEdited: (text) => card.controller.setSeriesNumberText(text)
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
                    text: card.controller.details.bookDescription
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 6
                    bottomPadding: 6
                    background: null
                    onTextChanged: if (text !== card.controller.details.bookDescription) card.controller.details.bookDescription = text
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

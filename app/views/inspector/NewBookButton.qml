import QtQuick
import QtQuick.Controls
import Marlowen

// Starts a new book; AppState asks first when there is unsaved work. The large variant stands in the
// inspector's bottom bar and on the result card, the small one in the Book card's header.
SecondaryButton {
    id: button
    // The application's commands, whose new-book rule and action the button follows.
    required property CommandsController commands
    property bool isLarge: false

    text: qsTr("New Book")
    symbol: "plus"
    help: HelpTexts.newBook
    leftPadding: isLarge ? 12 : 8
    rightPadding: leftPadding
    topPadding: isLarge ? 8 : 4
    bottomPadding: topPadding
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, isLarge ? 32 + topPadding + bottomPadding : 0)

    Binding on font.pointSize {
        when: button.isLarge
        value: Theme.title3.pointSize
    }
    Binding on font.weight {
        when: button.isLarge
        value: Font.DemiBold
    }

    enabled: button.commands.enabled[AppCommands.NewAudiobook] === true
    onClicked: button.commands.trigger(AppCommands.NewAudiobook)
}

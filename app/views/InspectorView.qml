import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The right-hand column of the main window: the Book and Output cards, scrolling, above the bar
// with the Bind button (and, once the book was bound, the large new-book button).
ColumnLayout {
    id: inspector
    required property AppState state
    required property Preferences preferences
    property alias billingSlot: bookCard.billingSlot

    signal openSettings()

    implicitWidth: 360
    spacing: 16

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth

        ColumnLayout {
            width: inspector.width
            spacing: 16

            BookCard {
                id: bookCard
                objectName: "bookCard"
                Layout.fillWidth: true
                state: inspector.state
            }
            OutputCard {
                objectName: "outputCard"
                Layout.fillWidth: true
                state: inspector.state
                preferences: inspector.preferences
                onOpenSettings: inspector.openSettings()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        NewBookButton {
            objectName: "largeNewBookButton"
            // At its natural size: Bind takes the rest of the bar, never this button's room.
            Layout.minimumWidth: implicitWidth
            Layout.preferredWidth: implicitWidth
            visible: inspector.state.wasBound
            isLarge: true
            state: inspector.state
        }
        BindButton {
            objectName: "bindButton"
            Layout.fillWidth: true
            enabled: inspector.state.canBind
            onClicked: inspector.state.bind()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The right-hand column of the main window: the Book and Output cards, scrolling, above the bar
// with the Bind button (and, once the book was bound, the large new-book button).
ColumnLayout {
    id: inspector
    required property BookCardController bookCard
    required property CoverWellController coverWell
    required property OutputCardController outputCard
    // The Book card's buttons and the bar's Bind and New Book.
    required property CommandsController commands
    property alias billingSlot: bookCardView.billingSlot

    signal openSettings()

    implicitWidth: 360
    spacing: 16

    ScrollView {
        id: scroller
        objectName: "inspectorScroller"
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        contentWidth: availableWidth
        // Shown whenever the cards are taller than the column, in the window's margin beside them, so
        // the cards keep their width.
        ScrollBar.vertical: ScrollBar {
            objectName: "inspectorScrollBar"
            parent: scroller
            x: scroller.width + 7
            width: 10
            y: 0
            height: scroller.height
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // A control the keyboard moves to scrolls into sight.
        Connections {
            target: inspector.Window.window
            function onActiveFocusItemChanged() {
                const item = inspector.Window.activeFocusItem
                let inCards = false
                for (let each = item; each && !inCards; each = each.parent)
                    inCards = each === cards
                if (!inCards)
                    return
                const flickable = scroller.contentItem
                const top = cards.mapFromItem(item, 0, 0).y
                const bottom = top + item.height
                if (top < flickable.contentY)
                    flickable.contentY = Math.max(0, top - 8)
                else if (bottom > flickable.contentY + flickable.height)
                    flickable.contentY = Math.min(cards.height - flickable.height, bottom - flickable.height + 8)
            }
        }

        ColumnLayout {
            id: cards
            width: inspector.width
            spacing: 16

            BookCard {
                id: bookCardView
                objectName: "bookCard"
                Layout.fillWidth: true
                controller: inspector.bookCard
                coverWell: inspector.coverWell
                commands: inspector.commands
            }
            OutputCard {
                objectName: "outputCard"
                Layout.fillWidth: true
                controller: inspector.outputCard
                onOpenSettings: inspector.openSettings()
            }
        }
    }

    // Placed by anchors rather than a row layout: a layout that saw the new-book button appear
    // while the window was disabled under the build sheet kept it at no width afterwards.
    Item {
        objectName: "bottomBar"
        Layout.fillWidth: true
        implicitHeight: Math.max(newBook.implicitHeight, bind.implicitHeight)
        // However short the column, the cards above give way, never the bar.
        Layout.minimumHeight: implicitHeight

        NewBookButton {
            id: newBook
            objectName: "largeNewBookButton"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: implicitWidth
            visible: inspector.bookCard.wasBound
            isLarge: true
            commands: inspector.commands
        }
        BindButton {
            id: bind
            objectName: "bindButton"
            anchors.left: inspector.bookCard.wasBound ? newBook.right : parent.left
            anchors.leftMargin: inspector.bookCard.wasBound ? 10 : 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            enabled: inspector.commands.enabled[AppCommands.BindAudiobook] === true
            onClicked: inspector.commands.trigger(AppCommands.BindAudiobook)
        }
    }
}

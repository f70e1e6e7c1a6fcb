import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The main window's content: the chapter list beside the inspector, the title strip with the
// application's name and its links, and the build sheet over the dimmed content while the build
// phase is not idle. The strip's links lie above the dimming and stay usable.
Item {
    id: root
    required property AppState state
    required property Preferences preferences
    required property SupportStore support
    // The application's icon in the title strip.
    property string appSymbol: "book.closed.fill"

    readonly property int titleStripHeight: 30
    // The chapter list's own minimum width. The window's usual smallest leaves it 412; only a screen
    // with less room than that takes it down this far.
    readonly property int chaptersSmallestWidth: 240
    // Below this the two columns no longer fit at all: the smaller chapter list beside the
    // inspector, and room for both to show their bottom bars and some of what scrolls above them.
    readonly property size floorSize: Qt.size(48 + chaptersSmallestWidth + 16 + 360, 400)
    // Thanks for a payment made on the website; the in-app tip jar thanks in its own view.
    readonly property bool thanksDue: root.support.showsThanks && !supportActions.opensTipJar

    // The Output card's "Change in Settings…".
    signal openSettings()
    readonly property bool idle: !controllers.buildSheet.shown

    implicitWidth: 1100
    implicitHeight: 720

    // Each view below is handed the controllers it works with, never the state itself.
    WindowControllers {
        id: controllers
        state: root.state
        preferences: root.preferences
        support: root.support
    }

    SupportActions {
        id: supportActions
        support: root.support
    }

    Component.onCompleted: {
        root.state.checkTools()
        if (thanksDue)
            thanks.open()
    }
    onThanksDueChanged: if (thanksDue) thanks.open()

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.topMargin: root.titleStripHeight + 8
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.bottomMargin: 20
        enabled: root.idle
        Accessible.ignored: !root.idle

        RowLayout {
            anchors.fill: parent
            spacing: 16

            ChapterListView {
                objectName: "chaptersView"
                // What the window leaves beside the inspector, so nothing is pushed past the window's
                // edge: at least its smaller width, which only a screen smaller than the usual
                // smallest window asks for.
                Layout.minimumWidth: root.chaptersSmallestWidth
                Layout.fillWidth: true
                Layout.fillHeight: true
                controller: controllers.chapterList
                commands: controllers.commands
            }
            InspectorView {
                id: inspector
                objectName: "inspectorView"
                Layout.preferredWidth: 360
                Layout.minimumWidth: 360
                Layout.maximumWidth: 360
                Layout.fillHeight: true
                bookCard: controllers.bookCard
                coverWell: controllers.coverWell
                outputCard: controllers.outputCard
                commands: controllers.commands
                onOpenSettings: root.openSettings()
            }
        }
    }

    // Supporters manage their payments from the Book card.
    Loader {
        parent: inspector.billingSlot
        active: root.support.isSupporter
        sourceComponent: BillingButton {
            support: root.support
        }
    }

    // Paste sets the cover from the clipboard; never audio.
    Shortcut {
        sequences: [StandardKey.Paste]
        enabled: controllers.commands.enabled[AppCommands.PasteCover] === true
        onActivated: controllers.commands.trigger(AppCommands.PasteCover)
    }

    Rectangle {
        id: dimming
        objectName: "dimming"
        anchors.fill: parent
        color: "black"
        opacity: root.idle ? 0 : 0.3
        visible: opacity > 0
        Accessible.ignored: true
        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
        // Clicks on the dimmed window go nowhere.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    BuildSheet {
        id: sheet
        objectName: "buildSheet"
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        controller: controllers.buildSheet
        reviewCard: controllers.reviewCard
        progressCard: controllers.progressCard
        resultCard: controllers.resultCard
        commands: controllers.commands
        opacity: root.idle ? 0 : 1
        scale: root.idle ? 0.97 : 1
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
        Behavior on scale {
            NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
        }
    }

    // The title strip: moves the window; the name in its middle, the links at its end.
    Item {
        id: titleStrip
        objectName: "titleStrip"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: root.titleStripHeight

        DragHandler {
            target: null
            onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
        }
        TapHandler {
            onDoubleTapped: {
                const window = root.Window.window
                if (window)
                    window.visibility = window.visibility === Window.Maximized ? Window.Windowed : Window.Maximized
            }
        }

        RowLayout {
            objectName: "windowTitle"
            anchors.centerIn: parent
            spacing: 6
            Accessible.ignored: true
            SymbolIcon {
                implicitWidth: 18
                implicitHeight: 18
                name: root.appSymbol
                color: Theme.secondary
            }
            Label {
                font: Theme.headline
                color: Theme.secondary
                text: qsTr("Marlowen")
            }
        }

        RowLayout {
            objectName: "titleBarLinks"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14

            SupportButton {
                support: root.support
                isLarge: false
            }
            TitleLinkButton {
                objectName: "websiteLink"
                symbol: "globe"
                help: qsTr("Visit the Website")
                onClicked: LinkActions.open(LinkActions.website)
            }
            TitleLinkButton {
                id: shareButton
                objectName: "shareButton"
                symbol: "square.and.arrow.up"
                help: qsTr("Share Marlowen")
                helpCovered: shareMenu.visible
                // Opens below the button, its right edge on the button's, so it stays inside the window.
                onClicked: shareMenu.popup(shareButton, shareButton.width - shareMenu.width, shareButton.height + 4)

                Menu {
                    id: shareMenu
                    objectName: "shareMenu"
                    MenuItem {
                        objectName: "copyLink"
                        text: qsTr("Copy Link")
                        icon.source: Theme.symbol("doc.on.doc")
                        onTriggered: LinkActions.copyLink(LinkActions.appStore)
                    }
                }
            }
        }
    }

    MessageAlert {
        id: thanks
        objectName: "thanksAlert"
        title: qsTr("Thank You!")
        message: qsTr("Your support keeps Marlowen improving. You can manage payments with the Billing button.")
        onClosed: root.support.showsThanks = false
    }

    // A link that nothing on the desktop could open.
    MessageAlert {
        id: openFailure
        objectName: "linkFailureAlert"
    }
    Connections {
        target: LinkActions
        function onOpenFailed(title, text) { openFailure.show(title, text) }
    }
}

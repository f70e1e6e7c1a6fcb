import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The application's one main window: frameless, with the main view's own title strip, window
// buttons of our own on its leading side, and edges that resize through the window system.
ApplicationWindow {
    id: window
    required property AppState state
    required property Preferences preferences
    required property SupportStore support
    // The menus in the title strip; none without commands.
    property AppCommands commands: null

    signal openSettings()

    title: qsTr("Marlowen")
    flags: Qt.Window | Qt.FramelessWindowHint
    // The content's minimum of 860 × 600 below the 30 of the title strip, or the screen's free area
    // where that is smaller, down to what the main view's smallest layout needs.
    readonly property size smallest: WindowPlacement.smallestSize(window, Qt.size(860, 600 + mainView.titleStripHeight),
                                                                  mainView.floorSize)
    // 1100 × 720 where the screen's free area has room for it.
    readonly property size firstSize: WindowPlacement.firstSize(window, Qt.size(1100, 720),
                                                                Qt.size(860, 600 + mainView.titleStripHeight),
                                                                mainView.floorSize)
    width: firstSize.width
    height: firstSize.height
    minimumWidth: smallest.width
    minimumHeight: smallest.height
    visible: true

    MainView {
        id: mainView
        objectName: "mainView"
        anchors.fill: parent
        state: window.state
        preferences: window.preferences
        support: window.support
        onOpenSettings: window.openSettings()
    }

    component WindowButton: ToolButton {
        id: button
        required property string symbol
        required property string help
        implicitWidth: 22
        implicitHeight: 22
        padding: 3
        Accessible.name: help
        background: Rectangle {
            radius: width / 2
            color: button.hovered ? Theme.faded(Theme.text, 0.12) : "transparent"
        }
        contentItem: SymbolIcon {
            name: button.symbol
            color: Theme.secondary
        }
    }

    RowLayout {
        id: windowButtons
        objectName: "windowButtons"
        x: 10
        height: mainView.titleStripHeight
        spacing: 6
        WindowButton {
            symbol: "xmark"
            help: qsTr("Close")
            onClicked: window.close()
        }
        WindowButton {
            symbol: "window.minimize"
            help: qsTr("Minimize")
            onClicked: window.showMinimized()
        }
        WindowButton {
            symbol: window.visibility === Window.Maximized ? "window.restore" : "window.maximize"
            help: qsTr("Zoom")
            onClicked: window.visibility === Window.Maximized ? window.showNormal() : window.showMaximized()
        }
    }

    Loader {
        objectName: "menuBar"
        active: window.commands !== null
        anchors.left: windowButtons.right
        anchors.leftMargin: 12
        height: mainView.titleStripHeight
        sourceComponent: AppMenuBar {
            commands: window.commands
            height: mainView.titleStripHeight
        }
    }

    // The edges and corners hand resizing to the window system.
    component ResizeEdge: MouseArea {
        required property int edges
        onPressed: window.startSystemResize(edges)
    }
    readonly property int grip: 5
    ResizeEdge { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor; x: 0; y: grip; width: grip; height: parent.height - 2 * grip }
    ResizeEdge { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor; x: parent.width - grip; y: grip; width: grip; height: parent.height - 2 * grip }
    ResizeEdge { edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor; x: grip; y: 0; width: parent.width - 2 * grip; height: grip }
    ResizeEdge { edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor; x: grip; y: parent.height - grip; width: parent.width - 2 * grip; height: grip }
    ResizeEdge { edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor; x: 0; y: 0; width: grip; height: grip }
    ResizeEdge { edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor; x: parent.width - grip; y: 0; width: grip; height: grip }
    ResizeEdge { edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor; x: 0; y: parent.height - grip; width: grip; height: grip }
    ResizeEdge { edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor; x: parent.width - grip; y: parent.height - grip; width: grip; height: grip }
}

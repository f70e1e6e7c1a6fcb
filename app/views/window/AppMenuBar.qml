import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The File, Edit and Chapters menus in the window's title strip, built from the application's
// commands; each shortcut works while the window is active, the menus open or not.
MenuBar {
    id: bar
    required property AppCommands commands

    background: Item {}

    component CommandItem: MenuItem {
        id: item
        required property int command
        required property string label
        required property string shortcutText
        text: label
        enabled: bar.commands.enabled[command] === true
        onTriggered: bar.commands.trigger(command)
        contentItem: RowLayout {
            spacing: 24
            opacity: item.enabled ? 1 : 0.4
            Label {
                Layout.fillWidth: true
                text: item.label
                textFormat: Text.PlainText
            }
            Label {
                text: item.shortcutText
                textFormat: Text.PlainText
                color: Theme.secondary
            }
        }
    }
    component CommandShortcut: Shortcut {
        required property int command
        enabled: bar.commands.enabled[command] === true
        onActivated: bar.commands.trigger(command)
    }
    // A menu that closes while the pointer rests on its title leaves the bar lit and in pop-up mode
    // unless the close came from a press on that title, which the bar itself turns into "closed".
    // Any other close (Esc, an item chosen by key) briefly disables the title, so the bar takes its
    // path for a menu closed elsewhere, which clears both.
    property bool pointerPressed: false
    Connections {
        target: bar.Overlay.overlay
        function onPressed() { bar.pointerPressed = true }
    }
    Component {
        id: menuComponent
        Menu {
            id: menu
            onAboutToShow: bar.pointerPressed = false
            onClosed: bar.pointerPressed = false
            onAboutToHide: {
                if (bar.pointerPressed)
                    return
                for (let at = 0; at < bar.count; ++at) {
                    const title = bar.itemAt(at)
                    if (title.menu === menu && title.hovered) {
                        title.enabled = false
                        Qt.callLater(() => { title.enabled = true })
                    }
                }
            }
        }
    }
    Component { id: itemComponent; CommandItem {} }
    Component { id: separatorComponent; MenuSeparator {} }
    Component { id: shortcutComponent; CommandShortcut {} }

    Component.onCompleted: {
        for (const entry of bar.commands.menus) {
            const menu = menuComponent.createObject(bar, { title: entry.title })
            for (const item of entry.items) {
                if (item.command === undefined) {
                    menu.addItem(separatorComponent.createObject(bar))
                    continue
                }
                menu.addItem(itemComponent.createObject(bar, {
                    command: item.command, label: item.text, shortcutText: item.shortcut }))
                if (item.shortcut !== "")
                    shortcutComponent.createObject(bar, { command: item.command, sequence: item.shortcut })
            }
            bar.addMenu(menu)
        }
    }
}

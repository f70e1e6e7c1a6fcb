import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: formComponent
        Row {
            spacing: 10
            property alias form: form
            property alias output: output
            SettingsView {
                id: form
                preferences: fixture.preferences
                folderChooser: fixture.folderChooser
            }
            OutputCard {
                id: output
                width: 360
                controller: OutputCardController {
                    state: fixture.state
                    preferences: fixture.preferences
                }
            }
        }
    }

    Component {
        id: windowComponent
        SettingsWindow {
            preferences: fixture.preferences
        }
    }

    TestCase {
        name: "PreferencesView"
        when: windowShown

        property var scene

        function init() {
            fixture.reset()
            scene = createTemporaryObject(formComponent, root)
            verify(scene)
            waitForRendering(scene)
        }

        function child(name) {
            const item = findChild(scene.form, name)
            verify(item, name)
            return item
        }

        function test_freshInstallShowsTheDefaults() {
            compare(scene.form.width, 520)
            compare(child("chooseButton").visible, true)
            compare(child("destinationButton").visible, false)
            compare(child("libraryTargetPicker").currentText, "Audiobook Player")
            compare(child("policyPicker").currentText, "Only When Needed")
            compare(child("sampleRatePicker").currentText, "44100")
            compare(child("monoButton").checked, false)
            compare(child("stereoButton").checked, true)
            compare(child("bitratePicker").currentText, "128000")
            compare(child("chaptersToggle").checked, true)
            compare(child("sortToggle").checked, true)
        }

        // The folder chooser opens from both forms of the control, at the current folder, and what it
        // gives becomes the destination; a cancelled chooser changes nothing.
        function test_theFolderChooserOpens() {
            const chooser = fixture.folderChooser
            mouseClick(child("chooseButton"))
            compare(chooser.asked, 1)
            compare(chooser.startFolder, "")
            chooser.answer(Qt.resolvedUrl("."))
            tryCompare(child("destinationButton"), "visible", true)
            compare(child("chooseButton").visible, false)

            mouseClick(child("destinationButton"))
            const other = child("otherItem")
            tryCompare(other, "visible", true)
            mouseClick(other)
            compare(chooser.asked, 2)
            compare(String(chooser.startFolder) + "/", String(Qt.resolvedUrl(".")))
            chooser.answer("")
            compare(child("destinationButton").visible, true)
        }

        // The destination menu shows that it drops down, and a long folder name is cut inside the
        // button's padding, clear of the indicator.
        function test_destinationMenuLooksLikeAMenu_data() {
            return [
                { tag: "short name", name: "Books", cut: false },
                { tag: "long name", name: "Audiobooks bound for the long drive to the coast and back again in summer", cut: true },
            ]
        }

        function test_destinationMenuLooksLikeAMenu(data) {
            mouseClick(child("chooseButton"))
            fixture.folderChooser.answer(fixture.makeFolder(data.name))
            const button = child("destinationButton")
            tryCompare(button, "visible", true)
            waitForRendering(scene)
            const indicator = findChild(button, "dropDownIndicator")
            verify(indicator.visible)
            compare(indicator.x + indicator.width, button.width - button.leftPadding)
            const labelEnd = button.contentItem.x + button.contentItem.width
            verify(labelEnd <= indicator.x - button.spacing + 0.5, "name ends at " + labelEnd + ", sign at " + indicator.x)
            // The button ends inside its group, cut when the name needs more.
            const end = button.mapToItem(scene.form, button.width, 0).x
            verify(end <= scene.form.width - 14, "button ends at " + end)
            compare(button.width < button.implicitWidth, data.cut)
            fixture.grab(scene, "destination-" + data.tag.replace(" ", "-") + ".png")
        }

        TextMetrics {
            id: metrics
        }

        function test_everyPickerShowsItsLongestText_data() {
            return ["libraryTargetPicker", "policyPicker", "sampleRatePicker", "bitratePicker"].map(
                name => ({ tag: name, name: name }))
        }

        function test_everyPickerShowsItsLongestText(data) {
            const picker = child(data.name)
            const field = picker.contentItem
            metrics.font = field.font
            const room = field.width - field.leftPadding - field.rightPadding
            for (const text of picker.model) {
                metrics.text = text
                verify(metrics.advanceWidth <= room, text + " needs " + metrics.advanceWidth + ", has " + room)
            }
        }

        function pick(name, index) {
            const picker = child(name)
            picker.popup.open()
            tryCompare(picker.popup, "opened", true)
            const item = picker.popup.contentItem.itemAtIndex(index)
            verify(item)
            mouseClick(item)
            tryCompare(picker.popup, "visible", false)
        }

        function test_eachControlWritesAtOnce() {
            const line = findChild(scene.output, "audioLine")
            verify(line.text.indexOf("44.1 kHz") >= 0, line.text)

            pick("sampleRatePicker", 0)
            compare(fixture.stored("sampleRate"), 22050)
            verify(line.text.indexOf("22.1 kHz") >= 0, line.text)

            pick("policyPicker", 1)
            compare(fixture.stored("encodingPolicy"), "alwaysReencode")
            pick("libraryTargetPicker", 2)
            compare(fixture.stored("libraryTarget"), "music")
            pick("bitratePicker", 0)
            compare(fixture.stored("bitrate"), 64000)
            verify(line.text.indexOf("64 kbps") >= 0, line.text)

            mouseClick(child("monoButton"))
            compare(fixture.stored("channels"), 1)
            verify(line.text.indexOf("Mono") >= 0, line.text)
            mouseClick(child("chaptersToggle"))
            compare(fixture.stored("enableChapters"), false)
            mouseClick(child("sortToggle"))
            compare(fixture.stored("sortWhenAdding"), false)
        }

        function test_storedValueOutsideTheChoicesShowsNone() {
            fixture.preferences.setValue("sampleRate", 11025)
            compare(child("sampleRatePicker").currentIndex, -1)
            compare(child("sampleRatePicker").displayText, "")
            compare(fixture.stored("sampleRate"), 11025)
            pick("sampleRatePicker", 4)
            compare(fixture.stored("sampleRate"), 48000)
        }
    
        // The labels of every group, in the order they are shown.
        function rowLabels(item, found) {
            const children = item.children ?? []
            for (let at = 0; at < children.length; ++at) {
                const each = children[at]
                if (each.objectName === "rowLabel")
                    found.push(each)
                rowLabels(each, found)
            }
            return found
        }

        function test_labelColumnsLineUpAcrossTheGroups() {
            const labels = rowLabels(scene.form, [])
            compare(labels.length, 6)
            const edge = labels[0].mapToItem(scene.form, labels[0].width, 0).x
            for (const label of labels) {
                const labelEdge = label.mapToItem(scene.form, label.width, 0).x
                verify(Math.abs(labelEdge - edge) < 1, label.text + " ends at " + labelEdge + ", not " + edge)
                verify(label.width >= label.implicitWidth, label.text)
            }
        }

        function openWindow() {
            const window = createTemporaryObject(windowComponent, root)
            verify(window)
            window.show()
            window.requestActivate()
            tryCompare(window, "active", true)
            tryVerify(() => window.activeFocusItem !== null)
            return window
        }

        function test_escapeAndCtrlWCloseTheWindow_data() {
            return [
                { tag: "Esc", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
                { tag: "Ctrl+W", key: Qt.Key_W, modifiers: Qt.ControlModifier },
            ]
        }

        function test_escapeAndCtrlWCloseTheWindow(data) {
            const window = openWindow()
            fixture.pressKey(window, data.key, data.modifiers)
            tryCompare(window, "visible", false)
        }

        function test_escapeClosesAnOpenPickerFirst() {
            const window = openWindow()
            const picker = findChild(window.contentItem, "policyPicker")
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            fixture.pressKey(window, Qt.Key_Escape, Qt.NoModifier)
            tryCompare(picker.popup, "visible", false)
            compare(window.visible, true)
            fixture.pressKey(window, Qt.Key_Escape, Qt.NoModifier)
            tryCompare(window, "visible", false)
        }
    }
}

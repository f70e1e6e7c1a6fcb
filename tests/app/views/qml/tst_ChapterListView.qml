import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 600
    height: 500

    Component {
        id: viewComponent
        ChapterListView {
            anchors.fill: parent
            controller: ChapterListController {
                state: fixture.state
                preferences: fixture.preferences
            }
            commands: CommandsController { state: fixture.state }
        }
    }

    TestCase {
        id: testCase
        name: "ChaptersView"
        when: windowShown

        property var view

        function init() {
            fixture.reset()
            view = createTemporaryObject(viewComponent, root)
            verify(view)
        }

        function list() { return findChild(view, "chapterList") }

        function rowItem(row) {
            const item = list().itemAtIndex(row)
            verify(item, "row " + row)
            return item
        }

        function titleLabel(row) { return findChild(rowItem(row), "chapterTitle") }

        function test_emptyBookShowsTheEmptyStateAndDisabledButtons() {
            compare(list().visible, false)
            compare(findChild(view, "addButton").enabled, true)
            compare(findChild(view, "removeButton").enabled, false)
            compare(findChild(view, "moveUpButton").enabled, false)
            compare(findChild(view, "moveDownButton").enabled, false)
            compare(findChild(view, "summary").text, "")
        }

        function test_rowsShowStartsAndLengths() {
            fixture.setChapters(["One", "Two", "Three"], [60, 90, 30])
            waitForRendering(view)
            compare(list().count, 3)
            const starts = [], lengths = []
            for (let row = 0; row < 3; ++row) {
                starts.push(rowItem(row).startText)
                lengths.push(rowItem(row).lengthText)
            }
            compare(starts, ["0:00:00", "0:01:00", "0:02:30"])
            compare(lengths, ["1:00", "1:30", "0:30"])
        }

        // Under the build sheet the window is disabled: the start keeps the text colour and stays
        // above its length, which keeps the secondary colour.
        function test_timingKeepsItsEmphasisWhenDisabled() {
            fixture.setChapters(["One"], [60])
            waitForRendering(view)
            view.enabled = false
            const start = findChild(rowItem(0), "startText")
            const length = findChild(rowItem(0), "lengthText")
            compare(String(start.color), String(Theme.text))
            compare(String(length.color), String(Theme.secondary))
            verify(start.font.weight > length.font.weight)
            view.enabled = true
        }

        function test_aPendingChapterHidesTheLaterStarts() {
            fixture.setChapters(["One", "Two", "Three"], [60, 0, 30])
            waitForRendering(view)
            compare(rowItem(1).status, ChapterListModel.Pending)
            compare(rowItem(2).startText, "–")
            compare(rowItem(2).startLabel, "Start time not known yet")
            verify(findChild(view, "summary").text.indexOf("analyzing 1…") >= 0)
        }

        function test_footerFollowsTheSelection() {
            fixture.setChapters(["One", "Two", "Three"], [60, 60, 60])
            waitForRendering(view)
            mouseClick(rowItem(1))
            compare(fixture.selectedRows(), [1])
            compare(findChild(view, "removeButton").enabled, true)
            compare(findChild(view, "moveUpButton").enabled, true)
            compare(findChild(view, "moveDownButton").enabled, true)
            mouseClick(rowItem(2), 10, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(fixture.selectedRows(), [1, 2])
            compare(findChild(view, "moveDownButton").enabled, false)
            mouseClick(rowItem(0), 10, 10, Qt.LeftButton, Qt.ShiftModifier)
            compare(fixture.selectedRows(), [0, 1, 2])
            compare(findChild(view, "moveUpButton").enabled, false)
            // The selection written elsewhere shows in the rows.
            fixture.selectRows([2])
            compare(rowItem(2).selected, true)
            compare(rowItem(0).selected, false)
        }

        function test_doubleClickEditsAndEscKeepsTheTitle() {
            fixture.setChapters(["One", "Two"], [60, 60])
            waitForRendering(view)
            mouseDoubleClickSequence(rowItem(1))
            compare(fixture.editingRow(), 1)
            tryVerify(() => rowItem(1).editing)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            compare(fixture.editingRow(), -1)
            compare(fixture.titles(), ["One", "Two"])
            compare(rowItem(1).editing, false)
        }

        function editRow(row) {
            mouseDoubleClickSequence(rowItem(row))
            tryVerify(() => rowItem(row).editing)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (const character of "Renamed")
                keyClick(character)
        }

        function test_renameCommits_data() {
            return [{ tag: "return" }, { tag: "focus elsewhere" }]
        }

        function test_renameCommits(data) {
            fixture.setChapters(["One", "Two"], [60, 60])
            waitForRendering(view)
            editRow(0)
            if (data.tag === "return")
                keyClick(Qt.Key_Return)
            else
                mouseClick(rowItem(1))
            tryCompare(rowItem(0), "editing", false)
            compare(fixture.titles(), ["Renamed", "Two"])
            compare(fixture.editingRow(), -1)
        }

        function test_escCancelsAfterTyping() {
            fixture.setChapters(["One", "Two"], [60, 60])
            waitForRendering(view)
            editRow(1)
            keyClick(Qt.Key_Escape)
            tryCompare(rowItem(1), "editing", false)
            compare(fixture.titles(), ["One", "Two"])
            // A later loss of focus commits nothing either.
            mouseClick(rowItem(0))
            compare(fixture.titles(), ["One", "Two"])
        }

        function test_editingMovesToAnotherRow() {
            fixture.setChapters(["One", "Two"], [60, 60])
            waitForRendering(view)
            fixture.startEditing(0)
            tryVerify(() => rowItem(0).editing)
            fixture.startEditing(1)
            tryVerify(() => rowItem(1).editing)
            compare(rowItem(0).editing, false)
            compare(fixture.editingRow(), 1)
            compare(fixture.titles(), ["One", "Two"])
        }

        function test_keysRemoveTheSelection_data() {
            return [{ tag: "Delete", key: Qt.Key_Delete }, { tag: "Backspace", key: Qt.Key_Backspace }]
        }

        function test_keysRemoveTheSelection(data) {
            fixture.setChapters(["One", "Two", "Three"], [60, 60, 60])
            waitForRendering(view)
            mouseClick(rowItem(1))
            keyClick(data.key)
            compare(fixture.titles(), ["One", "Three"])
            compare(fixture.selectedRows(), [])
        }

        // Presses on `row`, drags to the lower part of `target` and lets go.
        function dragRow(row, target) {
            const from = rowItem(row)
            const to = rowItem(target)
            mousePress(from, 20, from.height / 2)
            const steps = 6
            const distance = to.y + to.height * 0.75 - from.y - from.height / 2
            for (let step = 1; step <= steps; ++step)
                mouseMove(from, 20, from.height / 2 + distance * step / steps)
            mouseRelease(from, 20, from.height / 2 + distance)
        }

        function test_dragMovesRows_data() {
            return [
                { tag: "one row down", selected: [], row: 0, target: 2, titles: ["B", "C", "A", "D"] },
                { tag: "one row up", selected: [], row: 3, target: 0, titles: ["A", "D", "B", "C"] },
                { tag: "a selection to the end", selected: [0, 2], row: 2, target: 3, titles: ["B", "D", "A", "C"] },
                { tag: "a row outside the selection", selected: [0, 2], row: 1, target: 3, titles: ["A", "C", "D", "B"] },
            ]
        }

        function test_dragMovesRows(data) {
            fixture.setChapters(["A", "B", "C", "D"], [60, 60, 60, 60])
            fixture.selectRows(data.selected)
            waitForRendering(view)
            dragRow(data.row, data.target)
            compare(fixture.titles(), data.titles)
        }

        function menuItem(text, menuName = "chapterMenu") {
            const menu = findChild(view, menuName)
            for (let at = 0; at < menu.count; ++at) {
                const item = menu.itemAt(at)
                if (item && item.text === text)
                    return item
            }
            fail("no menu item " + text)
        }

        function test_menuActsOnTheRowsItWasOpenedOn() {
            fixture.setChapters(["A", "B", "C", "D"], [60, 60, 60, 60])
            fixture.selectRows([0, 1])
            waitForRendering(view)

            mouseClick(rowItem(1), 10, 10, Qt.RightButton)
            compare(menuItem("Rename").visible, false)
            menuItem("Show in Folder").triggered()
            compare(fixture.revealed().length, 2)
            findChild(view, "chapterMenu").close()

            mouseClick(rowItem(3), 10, 10, Qt.RightButton)
            compare(menuItem("Rename").visible, true)
            // Moving acts on the selection, the first two rows.
            compare(menuItem("Move Up").enabled, false)
            compare(menuItem("Move Down").enabled, true)
            menuItem("Remove").triggered()
            compare(fixture.titles(), ["A", "B", "C"])
            compare(fixture.selectedRows(), [])

            mouseClick(rowItem(2), 10, 10, Qt.RightButton)
            menuItem("Rename").triggered()
            compare(fixture.editingRow(), 2)
        }

        function test_showInFolderSaysWhenNothingCanShowTheFiles() {
            fixture.setChapters(["A", "B"], [60, 60])
            fixture.refuseReveals()
            waitForRendering(view)
            mouseClick(rowItem(1), 10, 10, Qt.RightButton)
            menuItem("Show in Folder").triggered()
            findChild(view, "chapterMenu").close()
            const alert = findChild(view, "showFilesFailureAlert")
            tryCompare(alert, "opened", true)
            compare(alert.title, "Cannot Show the File")
            verify(alert.message.startsWith("No file manager could show the file."), alert.message)
            keyClick(Qt.Key_Return)
            tryCompare(alert, "visible", false)
        }

        function test_addButtonsOpenTheirChooser_data() {
            return [
                { tag: "footer, files", chapters: ["One"], button: "addButton", item: "Add Audio Files…",
                  chooser: "files" },
                { tag: "footer, folder", chapters: ["One"], button: "addButton", item: "Add Folder…",
                  chooser: "folder" },
                { tag: "empty state, files", chapters: [], button: "emptyAddFilesButton", chooser: "files" },
                { tag: "empty state, folder", chapters: [], button: "emptyAddFolderButton", chooser: "folder" },
            ]
        }

        function test_addButtonsOpenTheirChooser(data) {
            fixture.setChapters(data.chapters, data.chapters.map(() => 60))
            waitForRendering(view)
            const button = findChild(view, data.button)
            verify(button.visible)
            mouseClick(button)
            if (data.item) {
                // The footer's button asks which of the two first.
                const menu = findChild(view, "addMenu")
                tryCompare(menu, "opened", true)
                compare(fixture.choosersAsked(), [])
                mouseClick(menuItem(data.item, "addMenu"))
                tryCompare(menu, "visible", false)
            }
            compare(fixture.choosersAsked(), [data.chooser])
        }

        // Some file managers name the host of a local file; the book holds the file all the same.
        function test_droppedFilesAreAddedInOneCall_data() {
            return [{ tag: "no host", host: "" }, { tag: "localhost", host: "localhost" }]
        }

        function test_droppedFilesAreAddedInOneCall(data) {
            const files = fixture.makeAudio(["first.mp3", "second.mp3"], [1, 2])
            const target = findChild(view, "chapterDropTarget")
            const dropped = files.map(file => file.replace("file://", "file://" + data.host))
            verify(fixture.dropUrls(target, [dropped[0], "https://example.org/web.mp3", dropped[1]]))
            tryVerify(() => fixture.titles().length === 2)
            compare(fixture.analysedBatches(), [[files[0], files[1]]])
            tryVerify(() => fixture.analyses().join() === "ready,ready", 20000)
        }

        function test_aDropWithoutFilesIsRefused() {
            const target = findChild(view, "chapterDropTarget")
            verify(!fixture.dropUrls(target, ["https://example.org/a.mp3", "mailto:someone@example.org"]))
            compare(fixture.titles(), [])
            compare(fixture.analysedBatches(), [])
            compare(target.containsDrag, false)
        }

        TextMetrics {
            id: metrics
        }

        function test_markupInATitleShowsAsTyped() {
            const markup = "<b>x</b><img src=\"file:///nonexistent/cover.png\">"
            fixture.setChapters([markup], [60])
            waitForRendering(view)
            const label = titleLabel(0)
            compare(label.text, markup)
            compare(label.textFormat, Text.PlainText)
            metrics.font = label.font
            metrics.text = markup
            fuzzyCompare(label.contentWidth, Math.min(metrics.advanceWidth, label.width), 2)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Marlowen

// The chapter list keeps its shape after any sequence of emptying, refilling, New Book and
// resizing: beside a fixed column, as the main window places it.
Item {
    id: root
    width: 1300
    height: 700

    Component {
        id: sceneComponent
        Item {
            id: scene
            width: 900
            height: 560
            property alias view: view

            RowLayout {
                anchors.fill: parent
                spacing: 16
                ChapterListView {
                    id: view
                    // The smaller minimum it keeps in a window on a screen with little room.
                    Layout.minimumWidth: 240
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    controller: ChapterListController {
                        state: fixture.state
                        preferences: fixture.preferences
                    }
                    commands: CommandsController { state: fixture.state }
                }
                Rectangle {
                    Layout.preferredWidth: 360
                    Layout.fillHeight: true
                    color: "gray"
                }
            }
        }
    }

    TestCase {
        name: "ChapterListLayout"
        when: windowShown

        property var scene

        function init() {
            fixture.reset()
            scene = createTemporaryObject(sceneComponent, root)
            verify(scene)
            waitForRendering(scene)
        }

        function step(action) {
            const [verb, value] = action.split(" ")
            switch (verb) {
            case "fill":
                fixture.setChapters(Array.from({ length: Number(value) }, (_, at) => "Chapter " + (at + 1)),
                                    Array.from({ length: Number(value) }, () => 60))
                break
            case "empty":
                fixture.setChapters([], [])
                break
            case "removeAll":
                fixture.selectRows(fixture.titles().map((_, at) => at))
                keyClick(Qt.Key_Delete)
                break
            case "newBook":
                fixture.newBook()
                break
            case "width":
                scene.width = Number(value)
                break
            }
            waitForRendering(scene)
        }

        function test_keepsItsShape_data() {
            return [
                { tag: "fresh", steps: ["fill 3"] },
                { tag: "emptied and refilled", steps: ["fill 3", "empty", "fill 3"] },
                { tag: "widened while empty", steps: ["fill 3", "empty", "width 1250", "fill 3"] },
                { tag: "narrowed while empty", steps: ["fill 3", "empty", "width 820", "fill 2"] },
                { tag: "widened while full", steps: ["fill 3", "width 1250"] },
                { tag: "New Book, widened, refilled", steps: ["fill 3", "newBook", "width 1250", "fill 3"] },
                { tag: "New Book, narrowed, refilled", steps: ["width 1250", "fill 3", "newBook", "width 820", "fill 3"] },
                { tag: "removed, widened, refilled", steps: ["fill 2", "removeAll", "width 1200", "fill 4", "width 1000"] },
                { tag: "empty after New Book and a resize", steps: ["fill 3", "newBook", "width 1250"] },
                { tag: "empty after widening full", steps: ["fill 3", "width 1250", "empty"] },
                { tag: "narrowed to the smaller minimum", steps: ["fill 3", "width 616"] },
                { tag: "emptied and refilled at the smaller minimum", steps: ["fill 3", "width 616", "empty", "fill 3"] },
                { tag: "empty at the smaller minimum", steps: ["fill 3", "width 616", "empty"] },
                { tag: "New Book at the smaller minimum, refilled", steps: ["width 616", "fill 3", "newBook", "fill 2"] },
                { tag: "widened again from the smaller minimum", steps: ["fill 3", "width 616", "width 1250"] },
            ]
        }

        function test_keepsItsShape(data) {
            for (const action of data.steps)
                step(action)
            const card = scene.view
            const list = findChild(card, "chapterList")
            const summary = findChild(card, "summary")
            // The card takes what the fixed column leaves.
            compare(card.width, scene.width - 16 - 360)
            if (fixture.titles().length > 0) {
                compare(list.width, card.width)
                for (let row = 0; row < list.count; ++row) {
                    const item = list.itemAtIndex(row)
                    verify(item, "row " + row)
                    compare(item.x, 6)
                    compare(item.width, list.width - 12, "row " + row)
                    const length = findChild(item, "lengthText")
                    const right = length.mapToItem(card, length.width, 0).x
                    verify(right > card.width - 40 && right <= card.width - 6,
                           "row " + row + " ends at " + right + " in " + card.width)
                }
                // The right half of the last row takes clicks too.
                const last = list.itemAtIndex(list.count - 1)
                mouseClick(last, last.width - 10, last.height / 2)
                compare(fixture.selectedRows(), [list.count - 1])
            } else {
                const column = findChild(card, "emptyStateColumn")
                const centre = column.mapToItem(card, column.width / 2, 0).x
                fuzzyCompare(centre, card.width / 2, 1)
                compare(findChild(card, "emptyHelp").width, card.width - 48)
            }
            const left = summary.mapToItem(card, 0, 0).x
            const right = left + summary.width
            verify(left >= 0 && right <= card.width - 8, "summary from " + left + " to " + right + " in " + card.width)
        }
    
        // The summary takes the room the buttons leave and is cut, at its start, only when it needs
        // more than that.
        function test_summaryUsesTheRoomItHas_data() {
            return [
                { tag: "wide", width: 1250, cut: false },
                { tag: "medium", width: 960, cut: false },
                { tag: "narrow", width: 816, cut: true },
                { tag: "the smaller minimum", width: 616, cut: true },
            ]
        }

        function test_summaryUsesTheRoomItHas(data) {
            step("width " + data.width)
            fixture.setChapters(["One", "Two", "Three", "Four", "Five"], [60, 0, -1, -1, 90])
            waitForRendering(scene)
            const footer = findChild(scene.view, "chapterFooter")
            const summary = findChild(scene.view, "summary")
            const buttonsEnd = findChild(scene.view, "moveDownButton").mapToItem(footer, 0, 0).x
                + findChild(scene.view, "moveDownButton").width
            const left = summary.mapToItem(footer, 0, 0).x
            const room = footer.width - buttonsEnd - 12
            verify(summary.text.endsWith("2 can’t be read"), summary.text)
            fuzzyCompare(left + summary.width, footer.width, 1)
            compare(summary.truncated, data.cut, summary.implicitWidth + " wide, room for " + room)
            if (data.cut)
                fuzzyCompare(summary.width, room, 1)
            else
                compare(summary.width, Math.ceil(summary.implicitWidth))
        }
    }
}

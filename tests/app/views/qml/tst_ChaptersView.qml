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
        ChaptersView {
            anchors.fill: parent
            state: fixture.state
            preferences: fixture.preferences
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

        function test_aPendingChapterHidesTheLaterStarts() {
            fixture.setChapters(["One", "Two", "Three"], [60, 0, 30])
            waitForRendering(view)
            compare(rowItem(1).analysis, "pending")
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

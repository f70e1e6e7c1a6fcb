import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 700
    height: 300

    Component {
        id: coverComponent
        SmallCover {}
    }
    Component {
        id: toolTipComponent
        PlainToolTip {}
    }
    Component {
        id: buttonComponent
        NewBookButton {
            commands: CommandsController { state: fixture.state }
            font.pointSize: 9
        }
    }

    TestCase {
        name: "SharedPieces"
        when: windowShown

        function init() { fixture.reset() }

        function test_smallCover_data() {
            return [
                { tag: "no cover", bytes: "", image: false },
                { tag: "bytes that are no image", bytes: "not an image", image: false },
                { tag: "an image", bytes: fixture.imageBytes(120, "red"), image: true },
            ]
        }

        function test_smallCover(data) {
            const cover = createTemporaryObject(coverComponent, root, { imageData: data.bytes })
            compare(cover.width, 56)
            compare(cover.height, 56)
            compare(findChild(cover, "image").decoded, data.image)
            compare(findChild(cover, "placeholder").visible, !data.image)
            compare(cover.Accessible.ignored, true)
        }

        function test_newBookButtonSizes() {
            const small = createTemporaryObject(buttonComponent, root, { isLarge: false })
            const large = createTemporaryObject(buttonComponent, root, { isLarge: true })
            compare(small.font.pointSize, 9)
            compare(large.font.pointSize, Theme.title3.pointSize)
            verify(large.height >= 32)
            verify(large.height > small.height)
            compare(small.text, "New Book")
        }

        function test_newBookButtonAsksBeforeLosingWork() {
            const button = createTemporaryObject(buttonComponent, root, { isLarge: false })
            fixture.setTitle("Unsaved")
            mouseClick(button)
            compare(fixture.newBookQuestions(), 1)
            compare(fixture.state.details.value("title"), "Unsaved")
        }

        // A tooltip is as wide as its longest line, and wraps past its bound.
        function test_toolTipFitsItsLines_data() {
            return [
                { tag: "one short line", text: "Remove selected chapters", lines: 1, bounded: false },
                { tag: "short lines", text: "✓ File: 12 bytes\n✓ Container: mov,mp4,m4a\n✓ Chapters: 3 markers", lines: 3,
                  bounded: false },
                { tag: "a long line", text: "The file could not be read: " + "very long folder name ".repeat(12), lines: 0,
                  bounded: true },
            ]
        }

        function test_toolTipFitsItsLines(data) {
            const tip = createTemporaryObject(toolTipComponent, root, { text: data.text })
            tip.open()
            tryCompare(tip, "opened", true)
            const text = tip.contentItem
            if (data.bounded) {
                compare(text.width, tip.maximumTextWidth)
                verify(text.lineCount > 1, text.lineCount + " lines")
            } else {
                compare(text.lineCount, data.lines)
                fuzzyCompare(text.width, text.contentWidth, 1)
            }
            verify(text.contentWidth <= text.width + 0.5, text.contentWidth + " in " + text.width)
            tip.close()
        }
    }
}

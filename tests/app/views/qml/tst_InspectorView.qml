import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 360
    height: 900

    Component {
        id: viewComponent
        InspectorView {
            anchors.fill: parent
            bookCard: controllers.bookCard
            coverWell: controllers.coverWell
            outputCard: controllers.outputCard
            commands: controllers.commands

            WindowControllers {
                id: controllers
                state: fixture.state
                preferences: fixture.preferences
            }
        }
    }

    TestCase {
        name: "InspectorView"
        when: windowShown

        property var view

        function init() {
            fixture.reset()
            fixture.preferences.setValue("sampleRate", 44100)
            fixture.preferences.setValue("channels", 2)
            view = createTemporaryObject(viewComponent, root)
            verify(view)
        }

        function child(name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }

        function titleFooter() { return child("titleField").footer }

        function test_aFreshBook() {
            compare(child("smallNewBookButton").visible, true)
            compare(child("smallNewBookButton").enabled, false)
            compare(child("largeNewBookButton").visible, false)
            compare(child("bindButton").enabled, false)
            compare(child("removeCoverButton").enabled, false)
            compare(child("coverNote").visible, false)
            compare(titleFooter(), "")
            compare(child("audioLine").text, "Audio · AAC · 128 kbps · 44.1 kHz · Stereo")
        }

        function test_titleFooter_data() {
            return [
                { tag: "no title", title: "", footer: true },
                { tag: "spaces and tabs", title: " \t\u00a0", footer: true },
                { tag: "a line break", title: "\n", footer: false },
                { tag: "a title", title: "Book", footer: false },
            ]
        }

        function test_titleFooter(data) {
            compare(titleFooter(), "")
            fixture.setChapters(["One"], [60])
            fixture.setTitle(data.title)
            compare(titleFooter(), data.footer ? "Required to bind the book" : "")
        }

        function test_typingTheTitleWritesTheBook() {
            const field = child("titleField").input
            mouseClick(field)
            for (const character of "Dune")
                keyClick(character)
            compare(fixture.state.details.value("title"), "Dune")
            compare(child("smallNewBookButton").enabled, true)
        }

        // What the title field shows of its text, next to what it shows with its caret taken to
        // the start by hand: equal when it shows its start. Leaves the author field edited.
        function compareWithItsStart(field) {
            const shown = fixture.drawing(field)
            mouseClick(field)
            keyClick(Qt.Key_Home)
            child("authorField").input.forceActiveFocus()
            tryCompare(field, "activeFocus", false)
            compare(shown, fixture.drawing(field))
        }

        function test_aLongTitleShowsItsStartWhenNotEdited() {
            const field = child("titleField").input
            const title = "The Remarkably Long and Winding Title of a Book That Never Ends"
            fixture.setTitle(title)
            verify(field.contentWidth > field.width, "the title must not fit")
            compareWithItsStart(field)

            // While typed at its end the end shows; once left, the start again.
            mouseClick(field)
            keyClick(Qt.Key_End)
            for (const character of " II")
                keyClick(character)
            compare(fixture.state.details.value("title"), title + " II")
            verify(field.positionToRectangle(0).x < 0)
            verify(field.positionToRectangle(field.length).x <= field.width - field.leftPadding - field.rightPadding)
            child("authorField").input.forceActiveFocus()
            tryCompare(field, "activeFocus", false)
            compareWithItsStart(field)

            // Set while another field is edited, and through a narrower window and back.
            fixture.setTitle(title + " III")
            compareWithItsStart(field)
            const usual = field.width
            root.width = 300
            tryCompare(root.Window, "width", 300)
            verify(field.width < usual)
            compareWithItsStart(field)
            root.width = 360
            tryCompare(root.Window, "width", 360)
            compare(field.width, usual)
            compareWithItsStart(field)
        }

        function test_numberKeepsDigits_data() {
            return [
                { tag: "12a3", typed: "12a3", stored: 123, shown: "123" },
                { tag: "12345", typed: "12345", stored: 1234, shown: "1234" },
                { tag: "-7", typed: "-7", stored: 7, shown: "7" },
                { tag: "letters", typed: "ab", stored: undefined, shown: "" },
            ]
        }

        function test_numberKeepsDigits(data) {
            const field = child("numberField").input
            mouseClick(field)
            for (const character of data.typed)
                keyClick(character)
            compare(fixture.seriesNumber(), data.stored)
            compare(field.text, data.shown)
        }

        function test_clearingTheNumberRemovesIt() {
            const field = child("numberField").input
            mouseClick(field)
            keyClick("4")
            compare(fixture.seriesNumber(), 4)
            keyClick(Qt.Key_Backspace)
            compare(fixture.seriesNumber(), undefined)
        }

        function test_outputLineFollowsThePreferences() {
            fixture.preferences.setValue("sampleRate", 96000)
            compare(child("audioLine").text, "Audio · AAC · 128 kbps · 96 kHz · Stereo")
            fixture.preferences.setValue("channels", 1)
            verify(child("audioLine").text.endsWith("Mono"))
        }

        function test_afterBindingTheLargeButtonShows() {
            fixture.setChapters(["One"], [60])
            fixture.markBound()
            compare(child("smallNewBookButton").visible, false)
            compare(child("largeNewBookButton").visible, true)
            bottomBarHasBothButtons()
        }

        // The large new-book button at its natural size beside Bind, 10 apart.
        function bottomBarHasBothButtons() {
            const large = child("largeNewBookButton")
            const bind = child("bindButton")
            tryVerify(() => large.implicitWidth > 60, 1000, "implicit width " + large.implicitWidth)
            tryCompare(large, "width", large.implicitWidth)
            verify(large.height >= 32)
            // The layout places items on whole pixels.
            tryVerify(() => Math.abs(bind.x - (large.x + large.width) - 10) < 1, 1000,
                      "gap " + (bind.x - (large.x + large.width)))
            verify(bind.width > large.width, "Bind takes the rest: " + bind.width)
        }

        // Bound while the window is disabled under the sheet, as after a build.
        function test_largeButtonAfterBindingUnderTheSheet() {
            fixture.setChapters(["One"], [60])
            view.enabled = false
            fixture.markBound()
            waitForRendering(view)
            view.enabled = true
            bottomBarHasBothButtons()
        }

        function test_longDescriptionScrollsWithTheCaret() {
            const field = child("descriptionField")
            const scroll = child("descriptionScroll")
            mouseClick(field)
            const emptyHeight = scroll.height
            for (let line = 1; line <= 9; ++line) {
                for (const character of "line " + line)
                    keyClick(character)
                if (line < 9)
                    keyClick(Qt.Key_Return)
            }
            compare(fixture.state.details.value("bookDescription").split("\n").length, 9)
            tryVerify(() => scroll.height > emptyHeight, 1000, "grows past two lines: " + scroll.height + " content " + field.contentHeight + " implicit " + scroll.implicitHeight + " lines " + field.lineCount + " text " + field.text.length + " fh " + field.height + "  card " + child("bookCard").height + "/" + child("bookCard").implicitHeight)
            verify(scroll.height < field.contentHeight, "stops at four lines")
            waitForRendering(scroll)
            // The caret, on the last line, lies inside the visible part of the field.
            const caret = field.mapToItem(scroll, field.cursorRectangle.x, field.cursorRectangle.y)
            verify(caret.y >= 0, "caret at " + caret.y)
            verify(caret.y + field.cursorRectangle.height <= scroll.height, "caret at " + caret.y + " in " + scroll.height)
        }

        function test_droppedImageDataBecomesTheCover() {
            const well = child("coverWell")
            verify(fixture.dropData(findChild(well, "coverDropTarget"), "image/png", fixture.imageBytes(700, "red")))
            tryVerify(() => fixture.state.hasCover)
            compare(fixture.coverNote(), "700 × 700 px")
            compare(child("coverNote").visible, true)
            compare(child("removeCoverButton").enabled, true)
        }

        // Some file managers name the host of a local file.
        function test_theFirstDroppedFileBecomesTheCover_data() {
            return [{ tag: "no host", host: "" }, { tag: "localhost", host: "localhost" }]
        }

        function test_theFirstDroppedFileBecomesTheCover(data) {
            const first = fixture.makeImage("first.png", 640, "blue").replace("file://", "file://" + data.host)
            const second = fixture.makeImage("second.png", 800, "green")
            const target = findChild(child("coverWell"), "coverDropTarget")
            verify(fixture.dropUrls(target, [first, second]))
            tryVerify(() => fixture.state.hasCover)
            compare(fixture.coverNote(), "640 × 640 px")
        }

        function coverMenuItem(text) {
            const menu = findChild(child("coverWell"), "coverMenu")
            for (let at = 0; at < menu.count; ++at) {
                if (menu.itemAt(at).text === text)
                    return menu.itemAt(at)
            }
            fail("no menu item " + text)
        }

        function test_coverWellShowsTheCoverOrThePlaceholder_data() {
            return [
                { tag: "no cover", bytes: "", hasCover: false, image: false },
                { tag: "undecodable bytes", bytes: "not an image", hasCover: true, image: false },
                { tag: "an image", bytes: fixture.imageBytes(300, "green"), hasCover: true, image: true },
            ]
        }

        function test_coverWellShowsTheCoverOrThePlaceholder(data) {
            if (data.hasCover)
                fixture.setCoverBytes(data.bytes)
            const well = child("coverWell")
            mouseClick(well, 20, 20, Qt.RightButton)
            compare(coverMenuItem("Choose…").enabled, true)
            compare(coverMenuItem("Paste").enabled, true)
            compare(coverMenuItem("Remove").enabled, data.hasCover)
            findChild(well, "coverMenu").close()
            compare(well.Accessible.name, data.image ? "Cover image" : "No cover. Press Ctrl+I or drag an image here.")
            if (data.hasCover) {
                coverMenuItem("Remove").triggered()
                compare(fixture.state.hasCover, false)
            }
        }

        function test_aDropOfTextIsRefused() {
            const target = findChild(child("coverWell"), "coverDropTarget")
            verify(!fixture.dropData(target, "text/plain", "hello"))
            verify(!fixture.dropUrls(target, ["https://example.org/cover.png"]))
            compare(fixture.state.hasCover, false)
            compare(fixture.coverNote(), "")
        }

        function test_anUnusableFileShowsTheErrorNote() {
            const text = fixture.makeAudio(["voice.mp3"], [1])[0]
            verify(fixture.dropUrls(findChild(child("coverWell"), "coverDropTarget"), [text]))
            tryVerify(() => fixture.coverNote() !== "")
            compare(child("coverNote").text, "This file can’t be used as a cover image.")
            compare(child("coverNote").color, Theme.orange)
        }
    }
}

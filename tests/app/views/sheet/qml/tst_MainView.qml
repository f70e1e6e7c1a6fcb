import QtQuick
import QtQuick.Controls
import QtTest
import Marlowen

Item {
    id: root
    width: 1100
    height: 720

    Component {
        id: viewComponent
        MainView {
            anchors.fill: parent
            state: fixture.state
            preferences: fixture.preferences
            support: fixture.support
        }
    }
    // A main view of a size of its own, such as the window's smallest.
    Component {
        id: sizedViewComponent
        MainView {
            state: fixture.state
            preferences: fixture.preferences
            support: fixture.support
        }
    }
    Component {
        id: webViewComponent
        MainView {
            anchors.fill: parent
            state: fixture.state
            preferences: fixture.preferences
            support: fixture.webSupport
        }
    }

    TestCase {
        id: testCase
        name: "MainView"
        when: windowShown

        property var view

        function init() {
            fixture.reset()
            view = createTemporaryObject(viewComponent, root)
            verify(view)
            waitForRendering(view)
        }

        function sheet() { return findChild(view, "buildSheet") }
        function child(name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }

        function test_idleWindowHasTheTwoColumns() {
            compare(view.idle, true)
            compare(child("content").enabled, true)
            compare(child("dimming").visible, false)
            compare(sheet().visible, false)
            compare(child("inspectorView").width, 360)
            // The chapter list takes the rest: 1100 less the padding of 24 on each side and the gap.
            compare(child("chaptersView").width, 1100 - 48 - 16 - 360)
        }

        // At the window's smallest size every control can be reached: the inspector's column shows
        // that it scrolls, scrolls to its last control, and scrolls a control the keyboard reaches
        // into sight. The same holds in the free area of screens smaller than that smallest window,
        // which the window takes there, down to the view's floor.
        function test_everyControlIsReachableAtTheSmallestSize_data() {
            return [
                { tag: "the usual smallest", width: 860, height: 630 },
                { tag: "1280 × 800 at 1.5", width: 852, height: 532 },
                { tag: "1024 × 768 at 1.5", width: 681, height: 511 },
                { tag: "1600 × 1000 at 1.5, a top panel", width: 1065, height: 643 },
                { tag: "the floor", width: 664, height: 400 },
                { tag: "the floor, bound", width: 664, height: 400, bound: true },
            ]
        }

        function test_everyControlIsReachableAtTheSmallestSize(data) {
            view.visible = false
            view = createTemporaryObject(sizedViewComponent, root, { width: data.width, height: data.height })
            verify(data.width >= view.floorSize.width && data.height >= view.floorSize.height)
            fixture.setBook(3)
            if (data.bound)
                verify(fixture.markBound())
            waitForRendering(view)
            // The two columns and their padding fit the window.
            const inspectorView = child("inspectorView")
            const chaptersView = child("chaptersView")
            compare(inspectorView.width, 360)
            compare(inspectorView.mapToItem(view, 360, 0).x, view.width - 24)
            compare(chaptersView.mapToItem(view, 0, 0).x, 24)
            compare(chaptersView.mapToItem(view, chaptersView.width, 0).x, view.width - 24 - 360 - 16)
            verify(chaptersView.width >= view.chaptersSmallestWidth, "the chapter list is " + chaptersView.width)
            compare(chaptersView.mapToItem(view, 0, chaptersView.height).y, view.height - 20)
            compare(inspectorView.mapToItem(view, 0, inspectorView.height).y, view.height - 20)

            // Every control of the chapter list's footer lies whole inside its card, the rows above it.
            const inside = (item, frame) => {
                const corner = item.mapToItem(frame, 0, 0)
                return item.visible && item.width > 0 && item.height > 0 && corner.x >= 0 && corner.y >= 0
                    && corner.x + item.width <= frame.width + 0.5 && corner.y + item.height <= frame.height + 0.5
            }
            for (const name of ["addButton", "removeButton", "moveUpButton", "moveDownButton", "summary"])
                verify(inside(child(name), chaptersView), name + " inside the chapter list")
            const list = child("chapterList")
            verify(list.height >= 3 * list.itemAtIndex(0).height, "the list is " + list.height + " high")
            verify(inside(list.itemAtIndex(0), chaptersView), "the first row")

            // The bottom bar keeps its height, whole inside the window, with both its buttons.
            const bindButton = child("bindButton")
            const bottomBar = child("bottomBar")
            compare(bottomBar.height, bottomBar.implicitHeight)
            verify(bottomBar.height >= 32, "the bar is " + bottomBar.height + " high")
            verify(inside(bindButton, view), "Bind inside the window")
            if (data.bound) {
                tryVerify(() => inside(child("largeNewBookButton"), view), 1000, "New Book inside the window")
                verify(bindButton.width > 60, "Bind is " + bindButton.width + " wide")
            }
            const scroller = child("inspectorScroller")
            const bar = child("inspectorScrollBar")
            verify(scroller.height >= 100, "the cards have " + scroller.height)
            const flickable = scroller.contentItem
            verify(flickable.contentHeight > scroller.height, flickable.contentHeight + " in " + scroller.height)
            compare(bar.visible, true)
            compare(bar.policy, ScrollBar.AlwaysOn)
            // The bar lies in the window's margin, beside the cards, inside the window.
            const barLeft = bar.mapToItem(view, 0, 0).x
            verify(barLeft >= child("inspectorView").mapToItem(view, 360, 0).x, "bar at " + barLeft)
            verify(barLeft + bar.width <= view.width - 5, "bar ends at " + (barLeft + bar.width))

            const link = child("changeInSettings")
            const inSight = (item) => {
                const top = item.mapToItem(scroller, 0, 0).y
                return top >= 0 && top + item.height <= scroller.height
            }
            verify(!inSight(link))
            bar.position = 1 - bar.size
            tryVerify(() => inSight(link), 1000, "the link after scrolling to the end")
            compare(child("bindButton").mapToItem(view, 0, child("bindButton").height).y <= view.height - 20, true)

            // Scrolled to the end, the card's header is out of sight; the keyboard reaching its button
            // brings it back, and the link below likewise.
            // (A bound book's header has no button; its New Book is the bottom bar's.)
            if (!data.bound) {
                const header = child("smallNewBookButton")
                verify(!inSight(header))
                header.forceActiveFocus()
                tryVerify(() => inSight(header), 1000, "the header's button")
                verify(!inSight(link))
                link.forceActiveFocus()
                tryVerify(() => inSight(link), 1000, "the link")
            }

            // With room for every card the bar goes away.
            view.width = 1100
            view.height = 900
            waitForRendering(view)
            tryCompare(bar, "visible", false)
        }

        function test_sheetDimsAndDisablesTheContentButNotTheLinks() {
            fixture.setBook(2)
            fixture.review([])
            compare(view.idle, false)
            compare(child("content").enabled, false)
            tryCompare(child("dimming"), "opacity", 0.3)
            tryCompare(sheet(), "scale", 1)
            compare(sheet().width, 440)

            // A click on the chapter list lands on the dimming, not on a row.
            const list = child("chapterList")
            mouseClick(list, 40, 20)
            compare(fixture.selectedCount(), 0)

            // The share button above the dimming still opens its menu.
            const share = child("shareButton")
            compare(share.enabled, true)
            mouseClick(share)
            tryCompare(child("shareMenu"), "opened", true)
            child("shareMenu").close()
            compare(child("websiteLink").enabled, true)
            compare(child("sponsorButton").enabled, true)
        }

        function test_shareMenuStaysInsideTheWindow() {
            const share = child("shareButton")
            const help = findChild(share, "helpToolTip")
            mouseMove(share)
            tryCompare(help, "opened", true, 3000)
            mouseClick(share)
            const menu = child("shareMenu")
            tryCompare(menu, "opened", true)
            // The open menu is not covered by the button's help.
            compare(help.visible, false)
            const left = menu.background.mapToItem(view, 0, 0).x
            const right = left + menu.background.width
            const buttonRight = share.mapToItem(view, share.width, 0).x
            verify(right <= view.width - 8, "menu ends at " + right + " in " + view.width)
            compare(Math.round(right), Math.round(buttonRight))
            menu.close()
        }

        function test_escapeCancelsTheReview() {
            fixture.setBook(2)
            fixture.review(["notWritable"])
            compare(child("headline").text, "Fix These Problems First")
            const create = child("createButton")
            compare(create.enabled, false)
            keyClick(Qt.Key_Return)
            compare(fixture.builds, 0)
            compare(view.idle, false)
            keyClick(Qt.Key_Escape)
            compare(view.idle, true)
            tryCompare(sheet(), "visible", false)
            compare(child("content").enabled, true)
        }

        // Each row's kind picks its symbol and colour: the author warning, the folder problem, the rest fine.
        function test_checklistSymbolsFollowTheRowKind() {
            fixture.setBook(2)
            fixture.review(["noAuthor", "notWritable"])
            const checklist = child("checklist")
            const symbols = {}
            for (let at = 0; at < checklist.children.length; ++at) {
                const row = checklist.children[at]
                const text = findChild(row, "rowText")
                const symbol = findChild(row, "rowSymbol")
                if (text && symbol)
                    symbols[text.text] = [symbol.name, String(symbol.color)]
            }
            compare(symbols["Author is empty"], ["exclamationmark.triangle.fill", String(Theme.yellow)])
            compare(symbols["Title: The Long Road"], ["checkmark.circle.fill", String(Theme.green)])
            const problems = Object.keys(symbols).filter(text => text.startsWith("Output folder"))
            compare(problems.length, 1)
            compare(symbols[problems[0]], ["xmark.octagon.fill", String(Theme.red)])
            keyClick(Qt.Key_Escape)
        }

        function test_returnCreatesAndEscapeCancelsTheBuild() {
            fixture.setBook(2)
            fixture.review(["noAuthor"])
            compare(child("headline").text, "Ready to Bind")
            fixture.holdNextBuild()
            keyClick(Qt.Key_Return)
            tryCompare(fixture, "builds", 1)
            compare(sheet().card, BuildSheetController.Progress)
            compare(sheet().Accessible.name, "Build Progress")
            const timing = child("timingText")
            verify(timing.text.startsWith("Elapsed "), timing.text)
            // Esc asks the build to stop; its end takes the sheet away.
            keyClick(Qt.Key_Escape)
            tryCompare(view, "idle", true)
        }

        function test_progressBarNeverGoesBack() {
            fixture.building(0.5)
            const bar = child("progressBar")
            compare(bar.value, 0.5)
            compare(child("percentText").text, "50%")
            compare(child("stageText").text, "Chapter 3 of 10 · Encoding…")
            fixture.building(0.3)
            compare(bar.value, 0.5)
            compare(child("percentText").text, "50%")
            fixture.building(0.75)
            compare(bar.value, 0.75)
        }

        // The bar's accessible value is its share in whole percent, truncated, which is what the
        // spoken text says.
        function test_progressBarSpeaksItsValue_data() {
            return [
                { tag: "none yet", fraction: 0, whole: 0 },
                { tag: "42", fraction: 0.42, whole: 42 },
                { tag: "almost done", fraction: 0.999, whole: 99 },
            ]
        }

        function test_progressBarSpeaksItsValue(data) {
            fixture.building(data.fraction)
            const found = fixture.accessible(child("progressBar"))
            compare(found.role, "ProgressBar")
            compare(found.value, data.whole + " percent")
            compare(found.current, data.whole)
            compare(found.minimum, 0)
            compare(found.maximum, 100)
        }

        function test_resultCardIsWiderAndReturnCloses() {
            fixture.setBook(3)
            fixture.finished()
            compare(child("resultTitle").text, "Audiobook created")
            compare(sheet().width, 560)
            // Not a supporter and no rating due: the support prompt.
            verify(child("promptSlot").item)
            compare(child("openInLibrary").text, "Open in Audiobook Player")
            fixture.preferences.setValue("libraryTarget", "music")
            compare(child("openInLibrary").text, "Open in Music Library")
            keyClick(Qt.Key_Return)
            compare(view.idle, true)
        }

        function test_verifiedToolTipOpensUnderTheValue() {
            fixture.setBook(3)
            fixture.finished()
            tryCompare(sheet(), "scale", 1)
            const row = child("row_" + ResultCardController.Verified)
            const value = findChild(row, "value")
            const tip = findChild(row, "rowToolTip")
            mouseMove(value, 10, value.height / 2)
            tryCompare(tip, "opened", true, 3000)
            const tipLeft = tip.background.mapToItem(view, 0, 0).x
            const valueLeft = value.mapToItem(view, 0, 0).x
            verify(Math.abs(tipLeft - valueLeft) <= 1, "tooltip at " + tipLeft + ", value at " + valueLeft)
            // As wide as its longest line, each check on a line of its own.
            const text = tip.contentItem
            compare(text.lineCount, 9)
            fuzzyCompare(text.width, text.contentWidth, 1)
            verify(tip.width < 500, "tooltip " + tip.width + " wide")
            mouseMove(view, 5, 5)
        }

        function test_failureDetailsStartCollapsed() {
            fixture.failed("ffmpeg said no")
            tryCompare(sheet(), "scale", 1)
            compare(child("failureTitle").text, "Encoding failed")
            const disclosure = child("showDetails")
            compare(disclosure.visible, true)
            compare(child("detailsArea").visible, false)
            mouseClick(disclosure)
            compare(child("detailsArea").visible, true)
            compare(child("detailsText").text, "ffmpeg said no")
            keyClick(Qt.Key_Return)
            compare(view.idle, true)
            tryCompare(sheet(), "visible", false)

            // Without details there is nothing to disclose.
            fixture.failed("")
            tryCompare(sheet(), "scale", 1)
            compare(child("failureMessage").visible, true)
            compare(child("showDetails").visible, false)
            mouseClick(child("okButton"))
            compare(view.idle, true)
        }

        // Clicking into the details or selecting them leaves Return with OK.
        function test_returnPressesOkAfterTheDetailsWereUsed_data() {
            return [{ tag: "clicked" }, { tag: "selected" }]
        }

        function test_returnPressesOkAfterTheDetailsWereUsed(data) {
            fixture.failed("ffmpeg said no\nand more")
            tryCompare(sheet(), "scale", 1)
            mouseClick(child("showDetails"))
            const text = child("detailsText")
            tryVerify(() => text.width > 100)
            mouseClick(text, 10, 5)
            if (data.tag === "selected") {
                keyClick(Qt.Key_A, Qt.ControlModifier)
                verify(text.selectedText.startsWith("ffmpeg said no"), text.selectedText)
            }
            keyClick(Qt.Key_Return)
            compare(view.idle, true)
        }

        // Each alert: Return presses OK, Esc closes; neither reaches the card underneath.
        function test_alertsAnswerReturnAndEscape_data() {
            const rows = []
            for (const key of [{ name: "Return", code: Qt.Key_Return }, { name: "Enter", code: Qt.Key_Enter },
                               { name: "Esc", code: Qt.Key_Escape }]) {
                for (const alert of ["thanks", "link", "result card", "link over the result card"])
                    rows.push({ tag: alert + ", " + key.name, key: key.code, alert: alert })
            }
            return rows
        }

        function test_alertsAnswerReturnAndEscape(data) {
            let alert
            if (data.alert === "thanks") {
                const web = createTemporaryObject(webViewComponent, root)
                alert = findChild(web, "thanksAlert")
                fixture.webSupport.showsThanks = true
            } else if (data.alert.startsWith("link")) {
                if (data.alert === "link over the result card") {
                    fixture.setBook(3)
                    fixture.finished()
                    tryCompare(sheet(), "scale", 1)
                }
                alert = findChild(view, "linkFailureAlert")
                alert.show("Cannot Open the Link", "No web browser could open the page.")
            } else {
                fixture.setBook(3)
                fixture.finished()
                tryCompare(sheet(), "scale", 1)
                alert = findChild(sheet(), "openFailureAlert")
                alert.show("Cannot Show the Book", "No file manager could show the book.")
            }
            verify(alert)
            tryCompare(alert, "opened", true)
            keyClick(data.key)
            tryCompare(alert, "visible", false)
            if (data.alert === "thanks")
                compare(fixture.webSupport.showsThanks, false)
            if (data.alert.endsWith("result card")) {
                // The card stays; its own Return comes next.
                compare(view.idle, false)
                keyClick(Qt.Key_Return)
                compare(view.idle, true)
            }
        }

        function test_failureDetailsWrapClearOfTheScrollBar() {
            let details = ""
            for (let line = 0; line < 12; ++line)
                details += "[aac @ 0x55d0] Error while decoding stream #0:0: Invalid data found when processing input\n"
            details += "/home/reader/" + "very-long-folder-name-".repeat(8) + "chapter.mp3"
            fixture.failed(details)
            tryCompare(sheet(), "scale", 1)
            mouseClick(child("showDetails"))
            const area = child("detailsArea")
            const text = child("detailsText")
            const bar = area.ScrollBar.vertical
            tryVerify(() => area.width > 100 && text.width > 100, 1000, "laid out: " + text.width)
            compare(bar.visible, true)
            // Every line fits the text's width, and that width ends before the scroll bar.
            verify(text.contentWidth <= text.width - text.leftPadding - text.rightPadding + 1,
                   text.contentWidth + " in " + text.width)
            const end = text.mapToItem(area, text.width - text.rightPadding, 0).x
            verify(end <= bar.x, "text ends at " + end + ", scroll bar starts at " + bar.x)
            verify(text.lineCount > 13, "wrapped into " + text.lineCount + " lines")
            fixture.grab(view, "failure-details.png")
        }

        function test_thanksShowOnTheWebChannelOnly() {
            fixture.support.showsThanks = true
            compare(child("thanksAlert").opened, false)

            const web = createTemporaryObject(webViewComponent, root)
            const alert = findChild(web, "thanksAlert")
            compare(alert.opened, false)
            fixture.webSupport.showsThanks = true
            tryCompare(alert, "opened", true)
            compare(alert.title, "Thank You!")
            // A card: rounded, its message wrapped across the card's whole width.
            compare(alert.background.radius, 16)
            const message = alert.contentItem
            compare(message.width, alert.availableWidth)
            verify(message.lineCount >= 2 && message.lineCount <= 3, "lines: " + message.lineCount)
            fixture.grab(web, "thanks-alert.png")
            alert.accept()
            tryCompare(fixture.webSupport, "showsThanks", false)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Marlowen

// Both cards over a book of real analysed files, saved as a picture for a reviewer.
Rectangle {
    id: root
    width: 1100
    height: 720
    color: Theme.windowBackground

    Component {
        id: windowContent
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 8
            anchors.bottomMargin: 20
            spacing: 16

            WindowControllers {
                id: controllers
                state: fixture.state
                preferences: fixture.preferences
            }
            ChapterListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 440
                controller: controllers.chapterList
                commands: controllers.commands
            }
            InspectorView {
                Layout.preferredWidth: 360
                Layout.fillHeight: true
                bookCard: controllers.bookCard
                coverWell: controllers.coverWell
                outputCard: controllers.outputCard
                commands: controllers.commands
            }
        }
    }

    TestCase {
        name: "Cards"
        when: windowShown

        function test_bookOfRealFiles() {
            fixture.reset()
            const content = createTemporaryObject(windowContent, root)
            const files = fixture.makeAudio(["01 - Opening.mp3", "02 - The Long Road.mp3", "03 - Home Again.mp3"],
                                            [3, 5, 2])
            fixture.addFiles(files)
            tryVerify(() => fixture.analyses().join() === "ready,ready,ready", 30000)
            fixture.setTitle("The Long Road")
            verify(fixture.dropData(findChild(content, "coverDropTarget"), "image/png", fixture.imageBytes(800, "#3a6ea5")))
            tryVerify(() => fixture.state.hasCover)
            waitForRendering(content)

            const list = findChild(content, "chapterList")
            compare(list.count, 3)
            verify(findChild(content, "summary").text.indexOf("3 chapters") === 0)
            verify(findChild(content, "audioLine").text.indexOf("Audio · ") === 0)
            compare(findChild(content, "bindButton").enabled, true)
            const path = fixture.grab(content, "cards.png")
            verify(path !== "", "the picture was saved")
            console.log("Saved " + path)
        }
    }
}

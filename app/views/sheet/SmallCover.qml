import QtQuick
import Marlowen

// The 56-pixel thumbnail of the book's cover, or a placeholder when there is none or its bytes are
// not an image. Decoration only: hidden from accessibility.
Item {
    id: root
    // The cover's encoded image; empty without a cover.
    property alias imageData: image.imageData

    implicitWidth: 56
    implicitHeight: 56
    Accessible.ignored: true

    Rectangle {
        objectName: "placeholder"
        anchors.fill: parent
        radius: 6
        color: Theme.quaternary
        visible: !image.decoded

        SymbolIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: "book.closed"
            color: Theme.tertiary
        }
    }

    CoverImage {
        id: image
        objectName: "image"
        anchors.fill: parent
        fill: true
        radius: 6
    }
}

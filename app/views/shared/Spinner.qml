import QtQuick
import Marlowen

// A small indeterminate progress spinner: an open ring that turns while visible.
Item {
    id: spinner
    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Indicator

    Canvas {
        id: ring
        anchors.fill: parent
        property color stroke: Theme.secondary
        onStrokeChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.strokeStyle = stroke
            context.lineWidth = 2
            context.lineCap = "round"
            context.beginPath()
            context.arc(width / 2, height / 2, Math.min(width, height) / 2 - 1.5, 0, Math.PI * 1.5)
            context.stroke()
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}

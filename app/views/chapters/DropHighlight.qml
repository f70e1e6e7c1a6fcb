import QtQuick
import Marlowen

// Laid over a drop target while a drag hovers over it; it takes no clicks.
Rectangle {
    property real fillOpacity: 0.06

    radius: 14
    color: Theme.faded(Theme.accent, fillOpacity)
    border.width: 3
    border.color: Theme.accent
    enabled: false
}

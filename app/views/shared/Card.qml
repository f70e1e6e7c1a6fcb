import QtQuick
import Marlowen

// The look of the window's cards: a raised rounded panel with a faint border drawn inside its edge.
Rectangle {
    radius: 14
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.faded(Theme.separator, 0.5)
}

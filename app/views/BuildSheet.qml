import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The card over the dimmed window while a build is reviewed, run or reported: the card of the
// phase, padded by 28 and as wide as the phase asks, on a rounded panel with a soft shadow.
Item {
    id: sheet
    required property AppState state
    required property Preferences preferences
    property SupportStore support: null

    // The card keeps showing while the sheet fades out after the phase went back to idle.
    property int card: BuildSheetController.None
    property int cardWidth: 440

    implicitWidth: cardWidth
    implicitHeight: loader.implicitHeight + 2 * padding
    readonly property int padding: 28

    Accessible.role: Accessible.Dialog
    Accessible.name: controller.cardName(card)

    BuildSheetController {
        id: controller
        state: sheet.state
        onPhaseChanged: sheet.follow()
    }
    Component.onCompleted: follow()
    // Gone from the screen: the last card goes too, with its keys.
    onVisibleChanged: if (!visible && controller.card === BuildSheetController.None) card = BuildSheetController.None

    function follow() {
        if (controller.card === BuildSheetController.None)
            return
        card = controller.card
        cardWidth = controller.cardWidth
    }

    // Black at 25 %, blurred over 24 and 8 down: drawn as rings that fade outwards.
    Repeater {
        model: 12
        Rectangle {
            required property int index
            readonly property real spread: (index + 1) * 2
            x: -spread
            y: 8 - spread
            width: sheet.width + 2 * spread
            height: sheet.height + 2 * spread
            radius: 16 + spread
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, 0.25 * Math.pow(1 - index / 12, 2) / 3)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.faded(Theme.separator, 0.5)
    }

    Loader {
        id: loader
        objectName: "sheetCard"
        x: sheet.padding
        y: sheet.padding
        width: sheet.width - 2 * sheet.padding
        sourceComponent: {
            switch (sheet.card) {
            case BuildSheetController.Review:
                return review
            case BuildSheetController.Progress:
                return progress
            case BuildSheetController.Result:
                return result
            case BuildSheetController.Failure:
                return failure
            }
            return null
        }
    }

    Component {
        id: review
        ReviewView {
            state: sheet.state
            preferences: sheet.preferences
        }
    }
    Component {
        id: progress
        ProcessingView {
            state: sheet.state
        }
    }
    Component {
        id: result
        ResultView {
            state: sheet.state
            preferences: sheet.preferences
            support: sheet.support
        }
    }
    Component {
        id: failure
        FailureView {
            title: controller.failureTitle
            message: controller.failureMessage
            details: controller.failureDetails
            onDismissed: sheet.state.dismissBuildSheet()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The card over the dimmed window while a build is reviewed, run or reported: the card of the
// phase, padded by 28 and as wide as the phase asks, on a rounded panel with a soft shadow.
Item {
    id: sheet
    required property BuildSheetController controller
    required property ReviewCardController reviewCard
    required property ProgressCardController progressCard
    required property ResultCardController resultCard
    // The result card's new-book button's.
    required property CommandsController commands

    // The card keeps showing while the sheet fades out after the phase went back to idle.
    property int card: BuildSheetController.None
    property int cardWidth: 440

    implicitWidth: cardWidth
    implicitHeight: loader.implicitHeight + 2 * padding
    readonly property int padding: 28

    Accessible.role: Accessible.Dialog
    Accessible.name: sheet.controller.cardName(sheet.card)

    Connections {
        target: sheet.controller
        function onPhaseChanged() { sheet.follow() }
    }
    Component.onCompleted: follow()
    // Gone from the screen: the last card goes too, with its keys.
    onVisibleChanged: if (!visible && sheet.controller.card === BuildSheetController.None) card = BuildSheetController.None

    function follow() {
        if (sheet.controller.card === BuildSheetController.None)
            return
        card = sheet.controller.card
        cardWidth = sheet.controller.cardWidth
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
        ReviewCard {
            controller: sheet.reviewCard
        }
    }
    Component {
        id: progress
        ProgressCard {
            controller: sheet.progressCard
        }
    }
    Component {
        id: result
        ResultCard {
            controller: sheet.resultCard
            commands: sheet.commands
        }
    }
    Component {
        id: failure
        FailureCard {
            title: sheet.controller.failureTitle
            message: sheet.controller.failureMessage
            details: sheet.controller.failureDetails
            onDismissed: sheet.controller.dismiss()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Marlowen

// The pink "Sponsor" capsule: the tip jar on the store's channel, the sponsor page in the browser
// on the web channel.
Button {
    id: button
    required property SupportStore support
    property bool isLarge: false
    property bool showsTipJar: false

    objectName: "sponsorButton"
    text: qsTr("Sponsor")
    leftPadding: isLarge ? 16 : 10
    rightPadding: leftPadding
    topPadding: isLarge ? 8 : 3
    bottomPadding: topPadding
    font.pointSize: isLarge ? Theme.body.pointSize : Theme.callout.pointSize
    font.weight: Font.DemiBold
    hoverEnabled: true

    SupportActions {
        id: actions
        support: button.support
        onOpenFailed: (title, text) => openFailure.show(title, text)
    }
    MessageAlert {
        id: openFailure
        objectName: "sponsorFailureAlert"
    }

    contentItem: RowLayout {
        spacing: 4
        SymbolIcon {
            implicitWidth: button.font.pixelSize > 0 ? button.font.pixelSize : 14
            implicitHeight: implicitWidth
            name: "heart.fill"
            color: "white"
        }
        Label {
            text: button.text
            font: button.font
            color: "white"
        }
    }

    background: Rectangle {
        radius: height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(Theme.pink, button.down ? 1.0 : 1.15) }
            GradientStop { position: 1; color: button.down ? Qt.darker(Theme.pink, 1.15) : Theme.pink }
        }
    }

    PlainToolTip {
        visible: button.hovered
        text: qsTr("Sponsor the development of Marlowen")
    }

    onClicked: {
        if (actions.opensTipJar)
            showsTipJar = true
        else
            actions.openSponsorPage()
    }

    Popup {
        id: popup
        objectName: "tipJarPopup"
        visible: button.showsTipJar
        y: button.height + 6
        x: (button.width - width) / 2
        padding: 20
        onClosed: button.showsTipJar = false

        // A fresh tip jar each time, so it opens on Monthly.
        Loader {
            active: popup.visible
            sourceComponent: TipJarView {
                support: button.support
            }
        }
    }
}

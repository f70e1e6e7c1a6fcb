import QtQuick
import QtQuick.Controls
import Marlowen

// Where a supporter manages payments; its help names the channel's place for that.
SecondaryButton {
    id: button
    required property SupportStore support

    objectName: "billingButton"
    text: qsTr("Billing")
    symbol: "creditcard"
    help: actions.billingHelp
    onClicked: actions.openBilling()

    SupportActions {
        id: actions
        support: button.support
        onOpenFailed: (title, text) => openFailure.show(title, text)
    }
    MessageAlert {
        id: openFailure
        objectName: "billingFailureAlert"
    }
}

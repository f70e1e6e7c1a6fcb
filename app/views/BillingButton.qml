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
    onClicked: support.openBilling()

    SupportActions {
        id: actions
        support: button.support
    }
}

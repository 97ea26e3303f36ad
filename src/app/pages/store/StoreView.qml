import QtQuick
import Marovine

// The two offers on cards: more invitations (how many, for how long) and hiding the last-active
// time (for how long, and until when it is hidden now), each with the points it costs.
Item {
    id: view
    objectName: "storeView"
    property StoreLogic logic: null

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16

            StoreCard {
                objectName: "invitationsCard"
                width: parent.width
                title: Tr.t("getMoreInvitationSlots")
                description: Tr.t("getMoreInvitationSlotsDescription")
                priceText: view.logic ? view.logic.invitationPrice + " / " + view.logic.totalPoints
                                      : ""
                affordable: view.logic !== null
                            && view.logic.totalPoints >= view.logic.invitationPrice
                confirmName: "exchangeInvitationsConfirm"
                onConfirmed: view.logic.confirmInvitationExchange()

                StoreStepper {
                    objectName: "exchangeCountStepper"
                    width: parent.width
                    label: Tr.t("exchangeCount")
                    value: view.logic ? view.logic.exchangeCount : 1
                    onMinus: view.logic.reduceExchangeCount()
                    onPlus: view.logic.addExchangeCount()
                }
                StoreStepper {
                    objectName: "exchangeMonthsStepper"
                    width: parent.width
                    label: Tr.t("duration")
                    value: view.logic ? view.logic.exchangeMonths : 1
                    onMinus: view.logic.reduceExchangeMonth()
                    onPlus: view.logic.addExchangeMonth()
                }
            }
            StoreCard {
                objectName: "hideLastActiveCard"
                width: parent.width
                title: Tr.t("hideLastActive")
                titleEnd: view.logic && view.logic.hiddenEndAhead
                          ? Tr.t("to") + " " + view.logic.latestHiddenEndText : ""
                description: Tr.t("hideLastActiveDescription")
                priceText: view.logic ? "1 / " + view.logic.totalPoints : ""
                affordable: view.logic !== null && view.logic.totalPoints >= 1
                confirmName: "exchangeHideConfirm"
                onConfirmed: view.logic.confirmHideOnlineTimeExchange()

                StoreStepper {
                    objectName: "hideMonthsStepper"
                    width: parent.width
                    label: Tr.t("duration")
                    value: view.logic ? view.logic.hideMonths : 1
                    onMinus: view.logic.reduceExchangeHideOnlineTimeMonth()
                    onPlus: view.logic.addExchangeHideOnlineTimeMonth()
                }
            }
        }
    }
}

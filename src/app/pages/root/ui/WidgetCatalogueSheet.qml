import QtQuick
import Marovine

// The widget catalogue: Search, Stays and Flea market to add (one at a time), two widgets that
// are coming, the Add button and the removal guide.
Item {
    id: sheet
    objectName: "widgetCatalogueSheet"
    width: parent ? parent.width : 0
    implicitHeight: column.height + 12

    readonly property var pages: [
        { title: "search", body: "navSlotSearchBody", icon: 0xe8b6, card: RootLogic.SearchCard,
          installed: RootLogic.exploreNavInstalled },
        { title: "staysTitle", body: "navSlotStaysBody", icon: 0xefe2, card: RootLogic.StaysCard,
          installed: RootLogic.staysNavInstalled },
        { title: "fleaMarketTitle", body: "navSlotFleaBody", icon: 0xf05b,
          card: RootLogic.FleaCard, installed: RootLogic.fleaNavInstalled },
        { title: "navSlotWellbeing", body: "navSlotComingSoon", icon: 0xf6e2, card: -1,
          installed: false },
        { title: "navSlotCryptoWallet", body: "navSlotComingSoon", icon: 0xe850, card: -1,
          installed: false }
    ]

    Column {
        id: column
        x: 16
        width: parent.width - 32
        spacing: 8

        ThemedText {
            textStyle: Theme.headlineSmall
            font.weight: Font.Medium
            text: Tr.t("navSlotWidgets")
            bottomPadding: 4
        }
        Repeater {
            model: sheet.pages
            delegate: CatalogueCard {
                required property var modelData
                objectName: "catalogueCard_" + modelData.title
                title: Tr.t(modelData.title)
                body: Tr.t(modelData.body)
                codePoint: modelData.icon
                selectable: modelData.card >= 0
                added: modelData.installed
                selected: modelData.card >= 0 && RootLogic.selectedCatalogueCard === modelData.card
                onTapped: RootLogic.toggleCatalogueCard(modelData.card)
            }
        }
        Rectangle {
            id: addButton
            objectName: "catalogueAdd"
            readonly property bool enabledNow: RootLogic.selectedCatalogueCard >= 0
            width: parent.width
            height: 48
            radius: 24
            color: enabledNow ? Theme.primary : Theme.withOpacity(Theme.onSurface, 0.12)
            ThemedText {
                anchors.centerIn: parent
                textStyle: Theme.labelLarge
                color: addButton.enabledNow ? Theme.onPrimary : Theme.withOpacity(Theme.onSurface, 0.38)
                text: Tr.t("navSlotAdd")
            }
            TapHandler {
                enabled: addButton.enabledNow
                // Closing ends the sheet's scripts, so the install is asked for first.
                onTapped: {
                    RootLogic.installSelectedWidget()
                    sheet.OverlayEntry.close(true)
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("navSlotAdd")
        }
        Item { width: 1; height: 8 }
        RemoveWidgetGuide {}
    }
}

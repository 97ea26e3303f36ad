import QtQuick
import Marovine

// The about tab: the venue's own words, how to reach it (its website and its address, each
// opened outside the app) and the facts it gives about itself.
Column {
    id: about
    property VenueProfileLogic logic
    readonly property string website: logic ? logic.websiteUrl : ""
    readonly property string address: logic ? logic.address : ""
    spacing: 12

    ThemedText {
        visible: bio.visible
        text: Tr.t("commercialProfileAboutSection")
        textStyle: Theme.titleMedium
    }
    ThemedText {
        id: bio
        objectName: "venueBio"
        width: parent.width
        visible: text !== ""
        text: about.logic ? about.logic.bio : ""
        wrapMode: Text.Wrap
    }

    ThemedText {
        visible: contact.visible
        text: Tr.t("commercialProfileContactSection")
        textStyle: Theme.titleMedium
    }
    Rectangle {
        id: contact
        width: parent.width
        height: contactRows.height
        visible: about.website !== "" || about.address !== ""
        radius: 12
        color: Theme.surfaceContainer
        Column {
            id: contactRows
            width: parent.width
            VenueContactRow {
                objectName: "venueWebsite"
                width: parent.width
                visible: about.website !== ""
                title: Tr.t("commercialProfileWebsiteLabel")
                value: about.website
                mark: 0xe89e
                onTapped: if (about.logic) about.logic.requestOpenWebsite()
            }
            Rectangle {
                x: 12
                width: parent.width - 24
                height: 1
                visible: about.website !== "" && about.address !== ""
                color: Theme.outlineVariant
            }
            VenueContactRow {
                objectName: "venueAddress"
                width: parent.width
                visible: about.address !== ""
                title: Tr.t("commercialProfileAddressLabel")
                value: about.address
                mark: 0xe55b
                onTapped: if (about.logic) about.logic.requestOpenAddressInMaps()
            }
        }
    }

    ThemedText {
        text: Tr.t("myInformation")
        textStyle: Theme.titleMedium
    }
    Repeater {
        model: about.logic ? about.logic.facts : []
        delegate: InfoItem {
            width: about.width
            codePoint: modelData.icon
            TextChip {
                text: modelData.key !== "" ? Tr.args(modelData.key, [modelData.value]) : modelData.value
            }
        }
    }
    ThemedText {
        objectName: "venueNoFacts"
        visible: !about.logic || about.logic.facts.length === 0
        text: Tr.t("commercialProfileNoExtraInfo")
        color: Theme.onSurfaceVariant
    }
}

import QtQuick
import Marovine

// The bar (title and the scope's flag), the search bar, the recommendations heading, and the
// loading, failure, empty or result state below.
Rectangle {
    id: view
    objectName: "searchStoreView"
    property SearchStoreLogic logic: null
    signal backRequested
    color: Theme.pageBackground

    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("storeSearchTitle")
        onBackRequested: view.backRequested()

        Item {
            id: flagButton
            objectName: "searchStoreFlag"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("storeSearchRoamingTooltip")
            CountryFlag {
                objectName: "searchStoreFlagBadge"
                anchors.fill: parent
                serviceWidth: 320
                visible: view.logic !== null && view.logic.countryCode !== ""
                code: view.logic ? view.logic.countryCode : ""
            }
            Icon {
                anchors.centerIn: parent
                visible: !view.logic || view.logic.countryCode === ""
                codePoint: 0xE80B
                size: 19.6
                color: Theme.appBarIconColor
            }
            MouseArea {
                anchors.fill: parent
                enabled: view.logic !== null && view.logic.canRoam
                onClicked: view.logic.openRoaming()
            }
        }
    }

    Md3SearchHero {
        id: hero
        anchors.top: appBar.bottom
        anchors.topMargin: 8
        x: 16
        width: parent.width - 32
        height: 48
        tag: view.logic ? view.logic.heroTag : ""
        codePoint: 0xF3CA

        Rectangle {
            width: hero.width
            height: hero.height
            radius: 24
            color: Theme.surfaceContainerHighest
            Icon {
                id: searchIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                codePoint: 0xE8B6
                color: Theme.onSurfaceVariant
            }
            TextInput {
                id: input
                objectName: "searchStoreField"
                anchors.left: searchIcon.right
                anchors.leftMargin: 10
                anchors.right: clear.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.onSurface
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                font.family: Theme.bodyLarge.family
                font.pixelSize: Theme.bodyLarge.size
                clip: true
                focus: true
                onTextChanged: if (view.logic) view.logic.onQueryChanged(text)
                ThemedText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    elide: Text.ElideRight
                    visible: input.text === ""
                    text: Tr.t("storeSearchHint")
                    color: Theme.onSurfaceVariant
                }
            }
            Item {
                id: clear
                objectName: "searchStoreClear"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: input.text === "" ? 0 : 32
                height: 32
                visible: input.text !== ""
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE5CD
                    size: 18
                    color: Theme.onSurfaceVariant
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: input.text = ""
                }
            }
        }
    }

    ThemedText {
        id: heading
        objectName: "searchStoreHeading"
        anchors.top: hero.bottom
        anchors.topMargin: 12
        x: 20
        width: parent.width - 40
        visible: view.logic !== null && view.logic.showingRecommendations
        textStyle: Theme.titleSmall
        color: Theme.onSurfaceVariant
        text: Tr.t("storeSearchDefaultRecommend")
    }

    Item {
        id: body
        // Under the heading while it shows; a height bound to the heading's own implicit height
        // made a binding loop whenever it appeared.
        anchors.top: heading.visible ? heading.bottom : hero.bottom
        anchors.topMargin: heading.visible ? 8 : 20
        anchors.bottom: parent.bottom
        width: parent.width
        readonly property string state: !view.logic ? "empty"
                                        : view.logic.isLoading ? "loading"
                                        : view.logic.errorText !== "" ? "error"
                                        : view.logic.items.length === 0 ? "empty" : "list"

        LoadingClock {
            anchors.centerIn: parent
            visible: body.state === "loading"
        }
        Column {
            objectName: "searchStoreError"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            visible: body.state === "error"
            ThemedText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.logic ? view.logic.errorText : ""
            }
            Rectangle {
                objectName: "searchStoreRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: retryRow.implicitWidth + 32
                height: 40
                radius: 20
                color: Theme.secondaryContainer
                Row {
                    id: retryRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xE5D5
                        size: 18
                        color: Theme.onSecondaryContainer
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.onSecondaryContainer
                        text: Tr.t("retryTranslation")
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.logic.retry()
                }
            }
        }
        ThemedText {
            objectName: "searchStoreEmpty"
            anchors.centerIn: parent
            visible: body.state === "empty"
            color: Theme.onSurfaceVariant
            text: Tr.t("storeSearchEmpty")
        }
        ListView {
            objectName: "searchStoreList"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            clip: true
            spacing: 8
            visible: body.state === "list"
            model: view.logic ? view.logic.items : []
            onMovementStarted: input.focus = false
            delegate: StoreRow {
                required property var modelData
                width: ListView.view.width
                venue: modelData
                following: view.logic !== null && view.logic.followedIds.indexOf(modelData.id) >= 0
                onFollowRequested: view.logic.follow(modelData.id)
                onOpenRequested: {
                    input.focus = false
                    view.logic.openProfile(modelData.id)
                }
            }
        }
    }
}

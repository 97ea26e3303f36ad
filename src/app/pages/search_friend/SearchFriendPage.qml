import QtQuick
import Marovine

// Member search: a search bar (which flies in from the chat tab's menu), suggested people while
// the query is empty, and the members found.
Rectangle {
    id: page
    objectName: "searchFriendPage"
    color: Theme.pageBackground
    property string heroTag: "messages-search-user-fab"
    signal backRequested

    SearchFriendRegistration {
        id: registration
    }
    // A loading overlay left open by the screen before must not cover the search.
    Component.onCompleted: OverlayService.dismissAllLoading()
    readonly property SearchFriendLogic logic: registration.logic

    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("searchId")
        onBackRequested: page.backRequested()
    }
    Md3SearchHero {
        id: hero
        objectName: "searchFriendHero"
        tag: page.heroTag
        codePoint: 0xE7FE
        anchors.top: appBar.bottom
        x: 16
        width: parent.width - 32
        height: searchBox.implicitHeight
        Column {
            id: searchBox
            width: hero.width
            spacing: 6
            ThemedText {
                text: Tr.t("searchUserLabel")
                textStyle: Theme.labelLarge
                color: Theme.onSurfaceVariant
            }
            Rectangle {
                width: parent.width
                height: 48
                radius: 12
                color: Theme.surfaceContainerHighest
                Icon {
                    id: searchIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xe8b6
                    color: Theme.onSurfaceVariant
                }
                TextInput {
                    id: input
                    objectName: "searchFriendInput"
                    anchors.left: searchIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.onSurface
                    selectionColor: Theme.primary
                    selectedTextColor: Theme.onPrimary
                    font.family: Theme.bodyLarge.family
                    font.pixelSize: Theme.bodyLarge.size
                    clip: true
                    focus: true
                    // Letters, digits and CJK ideographs only: no blanks, no punctuation.
                    validator: RegularExpressionValidator { regularExpression: /[a-zA-Z0-9一-龥]*/ }
                    EnterKey.type: Qt.EnterKeySearch
                    onTextChanged: if (page.logic) page.logic.setQuery(text)
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: input.text === ""
                        text: Tr.t("searchUserHint")
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: hero.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property string kind: page.logic ? page.logic.body : "suggestions"
        readonly property string suggested: page.logic ? page.logic.suggestedBody : "loading"

        ProgressRing {
            objectName: "searchFriendProgress"
            anchors.centerIn: parent
            visible: body.kind === "searching"
                     || (body.kind === "suggestions" && body.suggested === "loading")
        }
        // A large symbol over a centred text: the empty states and the messages.
        Column {
            objectName: "searchFriendNotice"
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            visible: body.kind === "empty" || body.kind === "message"
                     || (body.kind === "suggestions" && body.suggested === "empty")
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                codePoint: body.kind === "message" ? 0xea76 : body.kind === "empty" ? 0xe8b6 : 0xf106
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                objectName: "searchFriendNoticeText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: body.kind === "message" ? page.logic.searchMessage
                      : body.kind === "empty" ? Tr.t("searchEmptyState")
                      : Tr.t("userSearchSuggestedEmpty")
                color: Theme.onSurfaceVariant
            }
        }
        ListView {
            id: list
            objectName: "searchFriendList"
            anchors.fill: parent
            clip: true
            spacing: 8
            visible: body.kind === "results" || (body.kind === "suggestions" && body.suggested === "list")
            readonly property bool showsSuggestions: body.kind === "suggestions"
            model: page.logic ? (showsSuggestions ? page.logic.suggestions : page.logic.results) : []
            boundsBehavior: Flickable.DragAndOvershootBounds
            onDragStarted: input.focus = false
            onDragEnded: if (showsSuggestions && contentY < originY - 64) page.logic.refreshSuggested()
            header: Item {
                width: list.width
                height: list.showsSuggestions ? 36 : 0
                visible: list.showsSuggestions
                ThemedText {
                    objectName: "suggestedHeader"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Tr.t("userSearchDefaultRecommend") + " \u2022 " + list.count
                    textStyle: Theme.labelLarge
                    font.letterSpacing: 1.5
                    color: Theme.onSurfaceVariant
                }
            }
            delegate: SearchResultItem {
                x: 16
                width: list.width - 32
                person: modelData
                onOpened: page.logic.open(modelData.uid)
                onFollowRequested: page.logic.follow(modelData.uid)
            }
        }
    }
}

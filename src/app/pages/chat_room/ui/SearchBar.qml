import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The app bar's search: the field (it takes the keyboard when it shows), the match counter and the
// arrows that step to the next older and newer match. Every change of the text searches again.
Item {
    id: bar
    objectName: "chatSearchBar"
    property ChatRoomSearch search: null
    readonly property bool hasMatches: search !== null && search.searchMatchIds.length > 0
    function focusField() { field.forceActiveFocus() }

    Basic.TextField {
        id: field
        objectName: "chatSearchField"
        anchors.left: parent.left
        anchors.right: actions.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: Tr.t("chatSearchHint")
        placeholderTextColor: Theme.onSurfaceVariant
        color: Theme.onSurface
        font.family: Theme.titleMedium.family
        font.pointSize: Theme.titleMedium.pointSize
        selectionColor: Theme.primary
        background: null
        padding: 0
        inputMethodHints: Qt.ImhNoPredictiveText
        EnterKey.type: Qt.EnterKeySearch
        onTextChanged: if (bar.search) bar.search.onSearchQueryChanged(text)
        cursorDelegate: Rectangle { width: 2; color: Theme.primary; visible: field.cursorVisible }
        Connections {
            target: bar.search
            // Closing the search empties the field.
            function onSearchChanged() { if (!bar.search.isSearching && field.text !== "") field.text = "" }
        }
    }
    Row {
        id: actions
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        ThemedText {
            objectName: "chatSearchCounter"
            visible: text !== ""
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 4
            text: bar.search ? bar.search.counterText : ""
            textStyle: Theme.labelSmall
            color: Theme.onSurfaceVariant
        }
        Basic.ToolButton {
            objectName: "chatSearchOlder"
            width: 40; height: 40
            enabled: bar.hasMatches
            background: null
            Basic.ToolTip.visible: hovered
            Basic.ToolTip.text: Tr.t("chatSearchOlder")
            contentItem: Icon {
                codePoint: 0xe5ce
                color: Theme.onSurface
                opacity: parent.enabled ? 1 : 0.38
            }
            onClicked: bar.search.goToOlderSearchMatch()
        }
        Basic.ToolButton {
            objectName: "chatSearchNewer"
            width: 40; height: 40
            enabled: bar.hasMatches
            background: null
            Basic.ToolTip.visible: hovered
            Basic.ToolTip.text: Tr.t("chatSearchNewer")
            contentItem: Icon {
                codePoint: 0xe5cf
                color: Theme.onSurface
                opacity: parent.enabled ? 1 : 0.38
            }
            onClicked: bar.search.goToNewerSearchMatch()
        }
    }
}

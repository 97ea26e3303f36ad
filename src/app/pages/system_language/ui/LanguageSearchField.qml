import QtQuick
import Marovine

// The language page's search field: a search icon, the text, and a clear button while there is
// text, in a rounded outline. Every change of the text, typed or cleared, is reported.
Rectangle {
    id: field
    property alias text: input.text
    signal edited(string text)

    function clear() {
        input.text = ""
    }

    implicitHeight: 44
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: input.activeFocus ? Theme.primary : Theme.outline

    TapHandler {
        onTapped: input.forceActiveFocus()
    }
    Icon {
        id: searchIcon
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xe8b6
        size: 20
        color: Theme.onSurfaceVariant
    }
    TextInput {
        id: input
        objectName: "languageSearchInput"
        anchors.left: searchIcon.right
        anchors.leftMargin: 8
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.onSurface
        selectionColor: Theme.primary
        selectedTextColor: Theme.onPrimary
        font.family: Theme.bodyMedium.family
        font.pixelSize: Theme.bodyMedium.size
        inputMethodHints: Qt.ImhNoPredictiveText
        EnterKey.type: Qt.EnterKeySearch
        clip: true
        onTextChanged: field.edited(text)
        ThemedText {
            objectName: "languageSearchHint"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            elide: Text.ElideRight
            visible: input.text === ""
            text: Tr.t("languageSearchHint")
            color: Theme.onSurfaceVariant
        }
    }
    Icon {
        id: clearButton
        objectName: "languageSearchClear"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: input.text !== ""
        codePoint: 0xe5cd
        size: 18
        color: Theme.onSurfaceVariant
        TapHandler {
            onTapped: field.clear()
        }
    }
}

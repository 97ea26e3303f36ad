import QtQuick
import Marovine

// The search field of the connection lists: a search icon, the text, and a clear button while
// there is text; a filled, outline-free pill.
Rectangle {
    id: field
    property string hint: ""
    property alias text: input.text
    // Each change of the text, as typed or cleared.
    signal edited(string text)

    function clear() {
        input.text = ""
    }

    implicitHeight: Math.max(40, input.implicitHeight + 2 * 10)
    radius: 40
    color: Theme.withOpacity(Theme.surfaceContainerHighest, 0.35)

    // A tap anywhere on the pill puts the cursor in the field.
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
        objectName: "connectionSearchInput"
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
            objectName: "connectionSearchHint"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            elide: Text.ElideRight
            visible: input.text === ""
            text: field.hint
            color: Theme.onSurfaceVariant
        }
    }
    Icon {
        id: clearButton
        objectName: "connectionSearchClear"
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

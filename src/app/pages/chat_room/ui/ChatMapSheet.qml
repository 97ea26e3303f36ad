import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The room's map sheet: a top card whose one control closes the sheet without a place, and the
// place picker (the map with its marker, the address card and its save chip, which answers with
// the picked place). It has no drag handle: only the close icon, or a tap beside it, closes it.
Item {
    id: sheet
    objectName: "chatMapSheet"
    property MapPickerLogic picker: null
    implicitHeight: Math.round((Window.window ? Window.window.height : 880) * 0.9)
    // The picker is built: the diagnostics get their line, and the map shows when it can.
    Component.onCompleted: if (picker) picker.built()

    Rectangle {
        id: topCard
        objectName: "chatMapTopCard"
        x: 16
        y: 16
        width: parent.width - 32
        height: 52
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        Basic.ToolButton {
            objectName: "chatMapClose"
            x: 4
            width: 44; height: 44
            anchors.verticalCenter: parent.verticalCenter
            background: null
            contentItem: Icon { codePoint: 0xe5cd; size: 22; color: Theme.onSurface }
            onClicked: sheet.OverlayEntry.close()
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("cancel")
        }
        ThemedText {
            x: 56
            width: parent.width - 72
            anchors.verticalCenter: parent.verticalCenter
            text: Tr.t("location")
            textStyle: Theme.titleMedium
            elide: Text.ElideRight
        }
    }
    MapPicker {
        id: mapPicker
        objectName: "chatMapPicker"
        x: 16
        anchors.top: topCard.bottom
        anchors.topMargin: 12
        width: parent.width - 32
        height: implicitHeight
        picker: sheet.picker
        // What the chips and the address card leave of the sheet goes to the map.
        mapHeight: Math.max(200, sheet.height - topCard.y - topCard.height - 12 - 136)
        onSaved: function(result) { sheet.OverlayEntry.close(result) }
    }
}

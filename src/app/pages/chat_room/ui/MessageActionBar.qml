import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// What can be done with the selected message: quote, pin or unpin, copy (plain texts), save its
// uploaded pictures and delete (the member's own).
Row {
    id: bar
    objectName: "messageActionBar"
    property ChatRoomLogic logic: null
    height: 48
    spacing: 4

    component Action: Basic.ToolButton {
        property int glyph
        property string tip
        width: 44; height: 44
        anchors.verticalCenter: parent.verticalCenter
        background: null
        contentItem: Icon { codePoint: parent.glyph; color: Theme.onSurface; size: 24 }
        Basic.ToolTip.visible: hovered
        Basic.ToolTip.text: tip
    }

    Action {
        objectName: "actionQuote"
        glyph: 0xe244
        tip: Tr.t("quote")
        onClicked: bar.logic.actions.beginQuoteSelected()
    }
    Action {
        objectName: "actionPin"
        visible: bar.logic && bar.logic.actions.selectedCanPin
        glyph: 0xf10d
        tip: bar.logic && bar.logic.actions.selectedIsPinned ? Tr.t("unpin") : Tr.t("pin")
        onClicked: bar.logic.actions.selectedIsPinned ? bar.logic.pins.unpinSelected() : bar.logic.pins.openPinSheet()
        Rectangle {
            visible: bar.logic && bar.logic.actions.selectedIsPinned
            anchors.centerIn: parent
            width: 36; height: 36; radius: 18
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
            z: -1
        }
    }
    Action {
        objectName: "actionCopy"
        visible: bar.logic && bar.logic.actions.selectedCanCopy
        glyph: 0xe14d
        tip: Tr.t("copyText")
        onClicked: bar.logic.actions.copySelected()
    }
    Action {
        objectName: "actionSaveImage"
        visible: bar.logic && bar.logic.actions.selectedCanSaveImage
        glyph: 0xf090
        tip: Tr.t("saveImage")
        onClicked: bar.logic.images.saveSelectedImages()
    }
    Action {
        objectName: "actionDelete"
        visible: bar.logic && bar.logic.actions.selectedIsOwn
        glyph: 0xe872
        tip: Tr.t("delete")
        onClicked: bar.logic.actions.deleteSelectedMessage()
    }
}

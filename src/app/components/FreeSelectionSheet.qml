import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Several values chosen from a list: "Select", the rows as check rows (the caller orders them,
// the current selection first), cancel and confirm. Confirm closes the sheet with the selection
// in row order; cancel closes it with nothing.
Item {
    id: sheet
    objectName: "freeSelectionSheet"
    property var rows: []
    property var selected: []

    function toggled(value) {
        const next = sheet.selected.slice()
        const at = next.indexOf(value)
        if (at >= 0) next.splice(at, 1)
        else next.push(value)
        sheet.selected = next
    }
    function inRowOrder() {
        return sheet.rows.filter(row => sheet.selected.indexOf(row) >= 0)
    }

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width

        ThemedText {
            x: 16
            height: 40
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleMedium
            text: "Select"
        }
        // At most eight rows at a time, so that cancel and confirm stay in view.
        ListView {
            id: list
            objectName: "freeSelectionList"
            width: column.width
            height: Math.min(contentHeight, 8 * 52)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.rows
            delegate: Basic.CheckDelegate {
                required property string modelData
                required property int index
                objectName: "selectRow_" + index
                width: list.width
                height: 52
                checked: sheet.selected.indexOf(modelData) >= 0
                onClicked: sheet.toggled(modelData)
                contentItem: ThemedText {
                    textStyle: Theme.bodyLarge
                    verticalAlignment: Text.AlignVCenter
                    // Every row starts at the left, whatever its script's direction.
                    horizontalAlignment: Text.AlignLeft
                    rightPadding: 40
                    text: modelData
                }
                // In the theme's colours: the control style's box stays white in the dark mode.
                indicator: Rectangle {
                    x: parent.width - width - parent.rightPadding
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    radius: 4
                    color: parent.checked ? Theme.primary : "transparent"
                    border.width: parent.checked ? 0 : 2
                    border.color: Theme.outline
                    Icon {
                        anchors.centerIn: parent
                        visible: parent.parent.checked
                        codePoint: 0xE5CA  // check
                        color: Theme.onPrimary
                        size: 18
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            spacing: 8
            SheetTextButton {
                objectName: "freeSelectionCancel"
                text: Tr.t("cancel")
                onClicked: sheet.OverlayEntry.close()
            }
            SheetTextButton {
                objectName: "freeSelectionConfirm"
                text: Tr.t("confirm")
                onClicked: sheet.OverlayEntry.close(sheet.inRowOrder())
            }
        }
    }
}

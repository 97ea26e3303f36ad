import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Several values chosen from suggestions: "Select", an optional field for entries of the member's
// own, the rows (the selection first, in the order it was made, then the other suggestions),
// cancel and confirm. A caller without a confirm handler of its own gets the selection as the
// sheet's result; one with a handler keeps the sheet open until its handler has finished.
Item {
    id: sheet
    objectName: "freeSelectionSheet"
    property var suggestions: []
    property var initialSelection: []
    property bool customEntries: false
    // Value to the text of its row, for values not shown as they are stored.
    property var shownNames: ({})
    // Given by a caller that handles confirm itself; otherwise the sheet's own.
    property FreeSelectionState selectionState: ownState

    FreeSelectionState {
        id: ownState
        suggestions: sheet.suggestions
        initialSelection: sheet.initialSelection
        customEntries: sheet.customEntries
        shownNames: sheet.shownNames
    }
    Connections {
        target: sheet.selectionState
        function onCloseRequested() {
            sheet.OverlayEntry.close(sheet.selectionState.hasConfirmHandler()
                                     ? undefined : sheet.selectionState.selection)
        }
    }

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width
        spacing: 8

        ThemedText {
            x: 16
            height: 48
            verticalAlignment: Text.AlignVCenter
            textStyle: Theme.titleLarge
            text: "Select"
        }
        Basic.TextField {
            id: customField
            objectName: "freeSelectionCustomField"
            visible: sheet.selectionState.customEntries
            x: 16
            width: column.width - 32
            leftPadding: Theme.textFieldPaddingH
            rightPadding: Theme.textFieldPaddingH
            font.family: Theme.bodyLarge.family
            font.pointSize: Theme.bodyLarge.pointSize
            color: Theme.onSurface
            placeholderText: "Enter your custom selection"
            placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
            EnterKey.type: Qt.EnterKeySend
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
            }
            // The text stays in the field after it is added.
            onAccepted: sheet.selectionState.addCustomItem(text)
        }
        ListView {
            id: list
            objectName: "freeSelectionList"
            width: column.width
            height: Math.min(contentHeight, 420)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.selectionState.options
            delegate: Basic.CheckDelegate {
                id: row
                required property string modelData
                required property int index
                objectName: "selectRow_" + index
                width: list.width
                height: 44
                leftPadding: 16
                // Ticked while the selection holds as many copies as rows of it come before.
                checked: {
                    const selection = sheet.selectionState.selection
                    return index < selection.length
                }
                onClicked: sheet.selectionState.toggleSelection(index, !(index < sheet.selectionState.selection.length))
                contentItem: ThemedText {
                    leftPadding: 36
                    textStyle: Theme.bodyLarge
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    text: sheet.selectionState.shownNames[row.modelData] || row.modelData
                }
                // In the theme's colours: the control style's box stays white in the dark mode.
                indicator: Rectangle {
                    x: row.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 3
                    color: row.checked ? Theme.primary : "transparent"
                    border.width: row.checked ? 0 : 2
                    border.color: Theme.outline
                    Icon {
                        anchors.centerIn: parent
                        visible: row.checked
                        codePoint: 0xE5CA  // check
                        color: Theme.onPrimary
                        size: 16
                    }
                }
                background: Item {}
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            spacing: 20
            SheetTextButton {
                objectName: "freeSelectionCancel"
                text: Tr.t("cancel")
                onClicked: sheet.OverlayEntry.close()
            }
            Rectangle {
                objectName: "freeSelectionConfirm"
                implicitWidth: confirmLabel.implicitWidth + 48
                implicitHeight: 40
                radius: 20
                color: Theme.secondaryContainer
                opacity: sheet.selectionState.confirming ? 0.6 : 1
                ThemedText {
                    id: confirmLabel
                    anchors.centerIn: parent
                    textStyle: Theme.labelLarge
                    color: Theme.onSecondaryContainer
                    text: Tr.t("confirm")
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.selectionState.confirm()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The report form in one scrolling list: the reasons to tick, the description, an optional photo
// and the submit button (a spinner while the report is sent).
Flickable {
    id: view
    objectName: "flagView"
    property FlagLogic logic: null
    readonly property bool busy: logic ? logic.busy : false

    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    component Heading: ThemedText {
        width: parent.width
        font.pixelSize: 18
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }

    Column {
        id: column
        x: 16
        y: 16
        width: view.width - 32
        spacing: 12

        Heading { text: Tr.t("flagContent") }
        Repeater {
            // One row per reason, kept while the ticks change.
            model: view.logic ? view.logic.reasonKeys : []
            delegate: Item {
                id: reasonRow
                required property string modelData
                required property int index
                readonly property bool checked: view.logic !== null && view.logic.checked[index]
                objectName: "flagReason_" + index
                width: column.width
                height: 44
                Accessible.role: Accessible.CheckBox
                Accessible.name: reasonLabel.text
                Accessible.checked: checked
                Rectangle {
                    id: box
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 3
                    color: reasonRow.checked ? Theme.primary : "transparent"
                    border.width: reasonRow.checked ? 0 : 2
                    border.color: Theme.onSurfaceVariant
                    Icon {
                        anchors.centerIn: parent
                        visible: reasonRow.checked
                        codePoint: 0xE5CA
                        size: 18
                        color: Theme.onPrimary
                    }
                }
                ThemedText {
                    id: reasonLabel
                    anchors.left: box.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: Tr.t(reasonRow.modelData)
                }
                TapHandler {
                    onTapped: view.logic.setReason(reasonRow.index, !reasonRow.checked)
                }
            }
        }
        Basic.TextArea {
            id: description
            objectName: "flagDescription"
            readonly property real lineHeight: metrics.lineSpacing
            width: parent.width
            // One to five lines, then it scrolls within itself.
            height: Math.max(lineHeight, Math.min(5 * lineHeight, contentHeight))
                    + topPadding + bottomPadding
            leftPadding: 44
            rightPadding: 12
            topPadding: 12
            bottomPadding: 12
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: Theme.onSurface
            font.family: Theme.bodyLarge.family
            font.pointSize: Theme.bodyLarge.pointSize
            placeholderText: Tr.t("inputFlagContent")
            placeholderTextColor: Theme.onSurfaceVariant
            selectionColor: Theme.withOpacity(Theme.primary, 0.3)
            background: Rectangle {
                radius: Theme.textFieldRadius
                color: "transparent"
                border.width: description.activeFocus ? 2 : 1
                border.color: description.activeFocus ? Theme.primary : Theme.outline
                Icon {
                    x: 12
                    y: 12
                    codePoint: 0xE3C9
                    size: 20
                    color: Theme.onSurfaceVariant
                }
            }
            FontMetrics {
                id: metrics
                font: description.font
            }
        }
        Heading { text: Tr.t("upLoadFlagImage") }
        Rectangle {
            objectName: "flagPhotoTile"
            width: 120
            height: 120
            radius: 12
            color: Theme.surfaceContainerHighest
            border.width: 1
            border.color: Theme.outline
            clip: true
            Image {
                id: photo
                objectName: "flagPhoto"
                anchors.fill: parent
                anchors.margins: 1
                visible: view.logic !== null && view.logic.hasPhoto
                source: visible ? view.logic.photoUrl : ""
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: 240
                asynchronous: true
            }
            Icon {
                anchors.centerIn: parent
                visible: !photo.visible
                codePoint: 0xE3F4
                size: 48
                color: Theme.onSurfaceVariant
            }
            TapHandler { onTapped: if (!view.busy) view.logic.pickPhoto() }
        }
        Item {
            width: parent.width
            height: 48
            PillButton {
                objectName: "flagSubmit"
                anchors.fill: parent
                visible: !view.busy
                text: Tr.t("submit")
                onClicked: view.logic.submit(description.text)
            }
            ProgressRing {
                objectName: "flagBusy"
                anchors.centerIn: parent
                visible: view.busy
            }
        }
    }
}

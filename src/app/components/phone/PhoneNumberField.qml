import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The international phone field: a button with the country's code and dialling code, which opens
// the country list, beside the national number; an error text, when there is one, below them.
Column {
    id: field
    property string country: ""
    property int dialCode: 0
    property string nationalNumber: ""
    property string placeholderText: ""
    property string errorText: ""
    property alias countryButton: button
    property alias countryLabel: label
    property alias numberField: number

    signal countryPressed
    signal edited(string text)

    spacing: 4

    Row {
        width: field.width
        spacing: 8

        Rectangle {
            id: button
            width: countryRow.implicitWidth + 20
            height: number.height
            radius: Theme.textFieldRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.textFieldBorder
            opacity: field.enabled ? 1 : 0.5
            Row {
                id: countryRow
                anchors.centerIn: parent
                spacing: 2
                Icon { codePoint: 0xE5C5; size: 20; anchors.verticalCenter: parent.verticalCenter }
                ThemedText {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodyLarge
                    text: field.country + " +" + field.dialCode
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: field.countryPressed()
            }
        }
        Basic.TextField {
            id: number
            width: parent.width - x
            inputMethodHints: Qt.ImhDialableCharactersOnly
            leftPadding: Theme.textFieldPaddingH
            rightPadding: Theme.textFieldPaddingH
            topPadding: Theme.textFieldPaddingV
            bottomPadding: Theme.textFieldPaddingV
            font.family: Theme.bodyLarge.family
            font.pointSize: Theme.bodyLarge.pointSize
            color: Theme.onSurface
            selectionColor: Theme.withOpacity(Theme.primary, 0.3)
            placeholderText: field.placeholderText
            placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
            text: field.nationalNumber
            onTextEdited: field.edited(text)
            background: Rectangle {
                radius: Theme.textFieldRadius
                color: "transparent"
                border.width: number.activeFocus ? 2 : 1
                border.color: field.errorText !== "" ? Theme.error : Theme.textFieldBorder
            }
        }
    }
    ThemedText {
        objectName: "phoneFieldError"
        visible: field.errorText !== ""
        width: field.width
        wrapMode: Text.Wrap
        textStyle: Theme.bodySmall
        color: Theme.error
        text: field.errorText
    }
}

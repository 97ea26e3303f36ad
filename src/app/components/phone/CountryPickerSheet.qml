import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The searchable country list of the phone field; closes with the chosen country's code.
Item {
    id: sheet
    objectName: "countryPickerSheet"
    property var countries: PhoneCountryCatalogue.search(search.text)
    implicitHeight: 560

    Basic.TextField {
        id: search
        objectName: "countrySearch"
        x: 16
        width: parent.width - 32
        placeholderText: "Search country"
        placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
        color: Theme.onSurface
        font.family: Theme.bodyLarge.family
        font.pointSize: Theme.bodyLarge.pointSize
        leftPadding: Theme.textFieldPaddingH
        background: Rectangle {
            radius: Theme.textFieldRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.textFieldBorder
        }
    }
    ListView {
        objectName: "countryList"
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: sheet.countries
        delegate: Item {
            required property var modelData
            objectName: "country_" + modelData.code
            width: ListView.view.width
            height: 48
            ThemedText {
                x: 16
                width: parent.width - 32 - dial.width
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textStyle: Theme.bodyLarge
                text: modelData.name
            }
            ThemedText {
                id: dial
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.onSurfaceVariant
                text: "+" + modelData.dialCode
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.OverlayEntry.close(modelData.code)
            }
        }
    }
}

import QtQuick
import Marovine

// The bar on top of a routed page: the way back, where there is one, and the page's title.
Rectangle {
    id: bar
    property string title
    property bool showBack: true
    // For the page to give the two parts names of its own.
    property alias backButton: back
    property alias titleLabel: titleText

    signal backRequested

    height: 56
    color: Theme.appBarBackground

    MouseArea {
        id: back
        visible: bar.showBack
        width: 48
        height: 48
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Button
        onClicked: bar.backRequested()
        Icon {
            anchors.centerIn: parent
            codePoint: 0xE5C4
            size: 24
            color: Theme.appBarIconColor
        }
    }
    ThemedText {
        id: titleText
        x: bar.showBack ? 56 : 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - 16
        elide: Text.ElideRight
        textStyle: Theme.titleLarge
        text: bar.title
    }
}

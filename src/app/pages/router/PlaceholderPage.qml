import QtQuick
import Marovine

// The page of a screen that is not built yet: an app bar with the way back and the screen's
// title (the route's name where the translation table has no title for it).
Rectangle {
    id: page
    objectName: "placeholderPage"
    color: Theme.pageBackground

    property string routeName
    property string titleKey
    // What the screen's own page will take from the route.
    property var arguments: ({})
    readonly property string title: titleKey.length > 0 ? Tr.t(titleKey) : routeName
    // False for the bottom page of the stack, which has nowhere to go back to.
    property bool canGoBack: true

    signal backRequested

    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: Theme.appBarBackground

        MouseArea {
            objectName: "placeholderBack"
            visible: page.canGoBack
            width: 48
            height: 48
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            onClicked: page.backRequested()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5C4
                size: 24
                color: Theme.appBarIconColor
            }
        }
        ThemedText {
            objectName: "placeholderTitle"
            x: page.canGoBack ? 56 : 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - 16
            elide: Text.ElideRight
            textStyle: Theme.titleLarge
            text: page.title
        }
    }
    ThemedText {
        objectName: "placeholderRouteName"
        anchors.centerIn: parent
        textStyle: Theme.bodyMedium
        text: page.routeName
    }
}

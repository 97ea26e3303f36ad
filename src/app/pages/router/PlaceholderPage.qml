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

    PageAppBar {
        width: parent.width
        title: page.title
        showBack: page.canGoBack
        backButton.objectName: "placeholderBack"
        titleLabel.objectName: "placeholderTitle"
        onBackRequested: page.backRequested()
    }
    ThemedText {
        objectName: "placeholderRouteName"
        anchors.centerIn: parent
        textStyle: Theme.bodyMedium
        text: page.routeName
    }
}

import QtQuick
import Marovine

// The language page: it registers the screen's controller while it is open and shows
// SystemLanguageView under a bar titled with the page's name. `backRequested` is its way back.
Rectangle {
    id: page
    objectName: "systemLanguagePage"
    color: Theme.pageBackground
    signal backRequested

    SystemLanguageRegistration { id: registration }
    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("language")
        backButton.objectName: "systemLanguageBack"
        titleLabel.objectName: "systemLanguageTitle"
        onBackRequested: page.backRequested()
    }
    SystemLanguageView {
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        logic: registration.logic
    }
}

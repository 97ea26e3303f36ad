import QtQuick
import Marovine

// The support page: one entry that opens the feedback form in the desktop's default handler and
// stays open underneath. Without a form address the entry takes no taps.
Rectangle {
    id: page
    objectName: "userSupportPage"
    color: Theme.pageBackground
    signal backRequested

    PageAppBar {
        id: appBar
        width: parent.width
        title: Tr.t("userSupport")
        backButton.objectName: "userSupportBack"
        onBackRequested: page.backRequested()
    }
    Item {
        id: entry
        objectName: "userFeedbackEntry"
        readonly property bool available: SupportLinks.feedbackFormUrl !== ""
        anchors.top: appBar.bottom
        width: parent.width
        height: Math.max(64, texts.implicitHeight + 16)
        opacity: available ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("userFeedback")
        Icon {
            id: glyph
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xF0E2
            size: 24
            color: Theme.iconColor
        }
        Column {
            id: texts
            anchors.left: glyph.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodyLarge
                text: Tr.t("userFeedback")
            }
            ThemedText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                text: Tr.t("userFeedbackSubtitle")
            }
        }
        TapHandler {
            enabled: entry.available
            onTapped: ExternalLinks.open(SupportLinks.feedbackFormUrl)
        }
    }
}

import QtQuick
import Marovine

// While a network server cannot be reached: why changes are not arriving, and that the member's
// own are kept. A strip along the window's bottom edge that the page stack sits on, so it hides
// none of a page's controls; no height at all while the server is reachable.
Rectangle {
    id: banner
    objectName: "backendLinkBanner"
    readonly property string link: AppShell.backendLink
    visible: link !== ""
    implicitHeight: visible ? bannerText.implicitHeight + 12 : 0
    color: link === "offline" ? Theme.errorContainer : Theme.surfaceContainerHighest

    ThemedText {
        id: bannerText
        objectName: "backendLinkText"
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: banner.link === "offline" ? Tr.t("backendLinkOffline") : Tr.t("backendLinkConnecting")
        textStyle: Theme.bodySmall
        color: banner.link === "offline" ? Theme.onErrorContainer : Theme.onSurface
    }
}

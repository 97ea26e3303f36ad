import QtQuick
import Marovine

// The side drawer: the member's photo, name, IDs, e-mail, points and verification, the settings
// entries, logout and the version line. It slides in from the left over a scrim.
Item {
    id: drawer
    objectName: "rootDrawer"
    property bool opened: false
    readonly property real panelWidth: Math.min(304, width - 56)
    visible: opened || panel.x > -panel.width
    function open() { opened = true }
    function close() { opened = false }
    // Every entry leaves through here, so the page it opens is not covered by the drawer.
    function openRoute(routeName) {
        close()
        RootLogic.openRoute(routeName)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
        opacity: drawer.opened ? 0.4 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        TapHandler { onTapped: drawer.close() }
    }

    Rectangle {
        id: panel
        objectName: "rootDrawerPanel"
        width: drawer.panelWidth
        height: drawer.height
        x: drawer.opened ? 0 : -width
        Behavior on x { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        color: Theme.surfaceContainerLow

        ThemedText {
            objectName: "drawerSignedOut"
            visible: !RootLogic.memberSignedIn
            anchors.centerIn: parent
            text: Tr.t("memberNotSignedIn")
        }
        // Signed in, the member's record still on its way.
        ProgressRing {
            objectName: "drawerLoading"
            visible: RootLogic.memberSignedIn && !RootLogic.memberLoaded
            anchors.centerIn: parent
        }

        Flickable {
            id: flick
            visible: RootLogic.memberSignedIn && RootLogic.memberLoaded
            anchors.top: parent.top
            anchors.bottom: footer.top
            width: parent.width
            contentHeight: content.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: flick.width
                spacing: 0

                Item { width: 1; height: 24 }
                Column {
                    x: 20
                    width: parent.width - 40
                    spacing: 6

                    Item {
                        objectName: "drawerPhoto"
                        width: 56
                        height: 56
                        TapHandler { onTapped: RootLogic.replaceCoverPhoto() }
                        Rectangle {
                            anchors.fill: parent
                            radius: 28
                            color: Theme.surfaceContainerHighest
                        }
                        CheckedImage {
                            id: photo
                            anchors.fill: parent
                            url: RootLogic.memberPhotoUrl
                            sourceSize: Qt.size(112, 112)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            opacity: 0
                            // The circle draws a picture of the image, taken again once it is there.
                            onStatusChanged: if (status === Image.Ready) drawerPhotoCircle.refresh()
                        }
                        CirclePicture {
                            id: drawerPhotoCircle
                            anchors.fill: parent
                            source: photo
                            visible: photo.status === Image.Ready
                        }
                        Rectangle {
                            objectName: "drawerVerifiedMark"
                            width: 20
                            height: 20
                            radius: 10
                            x: parent.width - 16
                            y: parent.height - 16
                            color: RootLogic.memberVerified ? Theme.primary : Theme.error
                            border.width: 2
                            border.color: Theme.surfaceContainerLow
                            Icon {
                                anchors.centerIn: parent
                                size: 14
                                codePoint: RootLogic.memberVerified ? 0xe5ca : 0xe000
                                color: RootLogic.memberVerified ? Theme.onPrimary : Theme.onError
                            }
                        }
                    }
                    ThemedText {
                        objectName: "drawerUsername"
                        width: parent.width
                        textStyle: Theme.titleLarge
                        text: RootLogic.memberName
                        elide: Text.ElideRight
                    }
                    Row {
                        objectName: "drawerPublicId"
                        spacing: 4
                        ThemedText {
                            textStyle: Theme.bodyMedium
                            color: Theme.onSurfaceVariant
                            text: "ID: " + RootLogic.memberPublicId
                        }
                        Icon {
                            size: 16
                            codePoint: 0xe14d
                            color: Theme.onSurfaceVariant
                        }
                        TapHandler { onTapped: RootLogic.copyPublicId() }
                    }
                    ThemedText {
                        textStyle: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        text: "MRVN ID: " + RootLogic.memberPublicId
                    }
                    ThemedText {
                        objectName: "drawerEmail"
                        width: parent.width
                        textStyle: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        text: RootLogic.memberEmail.length > 0 ? RootLogic.memberEmail
                                                               : Tr.t("noEmailLinked")
                        elide: Text.ElideRight
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Rectangle {
                            objectName: "drawerRewardPoints"
                            height: 32
                            width: pointsRow.width + 24
                            radius: 16
                            color: Theme.secondaryContainer
                            TapHandler { onTapped: drawer.openRoute("StoreRoute") }
                            Row {
                                id: pointsRow
                                anchors.centerIn: parent
                                spacing: 6
                                Icon {
                                    size: 18
                                    codePoint: 0xe8d0
                                    color: Theme.onSecondaryContainer
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                ThemedText {
                                    textStyle: Theme.labelLarge
                                    color: Theme.onSecondaryContainer
                                    text: RootLogic.rewardPoints
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                        Rectangle {
                            objectName: "drawerVerificationChip"
                            height: 32
                            width: verifiedText.width + 24
                            radius: 16
                            color: RootLogic.memberVerified ? Theme.primaryContainer : Theme.error
                            TapHandler { onTapped: drawer.openRoute("FaceVerificationRoute") }
                            ThemedText {
                                id: verifiedText
                                anchors.centerIn: parent
                                textStyle: Theme.labelLarge
                                color: RootLogic.memberVerified ? Theme.onPrimaryContainer
                                                                : Theme.onError
                                text: RootLogic.memberVerified ? Tr.t("isVerified")
                                                               : Tr.t("isNotVerified")
                            }
                        }
                        // The wallet's token balance; a build without a chain has none to show.
                        Rectangle {
                            objectName: "drawerWalletBalance"
                            height: 32
                            width: walletRow.width + 24
                            radius: 16
                            color: Theme.secondaryContainer
                            Accessible.role: Accessible.StaticText
                            Accessible.name: Tr.t("walletBalance") + ": " + walletText.text
                            Row {
                                id: walletRow
                                anchors.centerIn: parent
                                spacing: 6
                                Icon {
                                    size: 18
                                    codePoint: 0xe850
                                    color: Theme.onSecondaryContainer
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                ThemedText {
                                    id: walletText
                                    objectName: "drawerWalletBalanceText"
                                    textStyle: Theme.labelLarge
                                    color: Theme.onSecondaryContainer
                                    text: WalletLogic.balanceAvailable
                                          ? WalletLogic.balance
                                          : Tr.t("walletBalanceUnavailable")
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 16 }
                DrawerEntry {
                    objectName: "drawerNotificationAndChat"
                    codePoint: 0xe7f4
                    title: Tr.t("notificationAndChat")
                    onTapped: drawer.openRoute("NotificationChatSettingsRoute")
                }
                DrawerEntry {
                    codePoint: 0xe894
                    title: Tr.t("systemLanguage")
                    onTapped: drawer.openRoute("SystemLanguageRoute")
                    CurrentLanguageFlag { objectName: "drawerLanguageFlag" }
                }
                DrawerEntry {
                    objectName: "drawerAccountSecurity"
                    codePoint: 0xe32a
                    title: Tr.t("accountAndSecurity")
                    onTapped: drawer.openRoute("AccountSecurityRoute")
                }
                DrawerEntry {
                    codePoint: 0xe40a
                    title: Tr.t("settingThemeMode")
                    onTapped: drawer.openRoute("ThemeModeRoute")
                    ThemeMiniSwitch {}
                }
                DrawerEntry {
                    codePoint: 0xe0b7
                    title: Tr.t("tendroService")
                    onTapped: drawer.openRoute("ButlerServiceRoute")
                }
                DrawerEntry {
                    codePoint: 0xe0c6
                    title: Tr.t("userSupport")
                    onTapped: drawer.openRoute("UserSupportRoute")
                }
                DrawerEntry {
                    objectName: "drawerInvestorEntry"
                    visible: RootLogic.showsInvestorEntry
                    height: visible ? 56 : 0
                    codePoint: 0xe8e5
                    title: Tr.t("investor")
                    titleElement: InvestorChip { objectName: "drawerInvestorChip" }
                    onTapped: drawer.openRoute("InvestorPortalRoute")
                }
                DrawerEntry {
                    objectName: "drawerStaffEntry"
                    visible: RootLogic.showsStaffEntry
                    height: visible ? 56 : 0
                    codePoint: 0xe8e8
                    title: ProfileChips.role(RootLogic.memberRole).label
                    titleElement: RoleChip {
                        objectName: "drawerRoleChip"
                        role: RootLogic.memberRole
                    }
                    onTapped: drawer.openRoute("ExpertRoute")
                }
            }
        }

        Column {
            id: footer
            visible: flick.visible
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            width: parent.width - 32
            spacing: 12
            Rectangle {
                objectName: "drawerLogout"
                width: parent.width
                height: 44
                radius: 22
                color: Theme.surfaceContainerHighest
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        codePoint: 0xe9ba
                        color: Theme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ThemedText {
                        textStyle: Theme.labelLarge
                        color: Theme.error
                        text: Tr.t("logout")
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: RootLogic.logout() }
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("logout")
            }
            ThemedText {
                objectName: "drawerVersion"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textStyle: Theme.labelSmall
                color: Theme.onSurfaceVariant
                text: RootLogic.versionText
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The editor's list, drawn again for every record of the member's document: the photo area, the
// basic information block and the three sections of interest rows. Taps go to the controller.
Item {
    id: view
    objectName: "editProfileView"
    property EditProfileLogic logic: null
    property EditProfileMember member: null
    property real topInset: 0

    ThemedText {
        objectName: "editProfileSignedOut"
        visible: view.member !== null && view.member.status === "signedOut"
        anchors.centerIn: parent
        textStyle: Theme.bodyLarge
        text: "用户未登录"
    }
    ProgressRing {
        objectName: "editProfileLoading"
        visible: view.member !== null && view.member.status === "loading"
        anchors.centerIn: parent
    }
    Flickable {
        id: list
        objectName: "editProfileList"
        visible: view.member !== null && view.member.status === "ready"
        anchors.fill: parent
        topMargin: view.topInset
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: list.width

            PhotoArea {
                width: parent.width
                logic: view.logic
                member: view.member
            }
            Item { width: 1; height: 16 }
            Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

            // The basic information block: a tap anywhere on it opens the sheet.
            Item {
                id: basics
                objectName: "basicInfoBlock"
                width: parent.width
                height: basicsColumn.implicitHeight + 24
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.logic.openBasicInformation(view.member)
                }
                Column {
                    id: basicsColumn
                    x: 16
                    y: 12
                    width: parent.width - 32
                    Row {
                        spacing: 4
                        ThemedText {
                            objectName: "basicInfoUsername"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, basicsColumn.width - 48)
                            elide: Text.ElideRight
                            textStyle: Theme.headlineSmall
                            text: view.member ? view.member.username : ""
                        }
                        MouseArea {
                            objectName: "basicInfoEdit"
                            width: 40
                            height: 40
                            cursorShape: Qt.PointingHandCursor
                            onClicked: view.logic.openBasicInformation(view.member)
                            Icon { anchors.centerIn: parent; codePoint: 0xF88D }
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        GenderChip {
                            objectName: "basicInfoGender"
                            gender: view.member ? view.member.gender : ""
                            age: view.member ? view.member.age : 0
                        }
                        ZodiacChip {
                            objectName: "basicInfoZodiac"
                            visible: view.member !== null && view.member.constellation !== ""
                            sign: view.member ? view.member.constellation : ""
                        }
                        Rectangle {
                            objectName: "basicInfoMbtiPlaceholder"
                            visible: view.member !== null && view.member.mbti === ""
                            width: plus.implicitWidth + 16
                            height: plus.implicitHeight + 6
                            radius: 16
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.withOpacity(Theme.onSurface, 0.5)
                            ThemedText {
                                id: plus
                                anchors.centerIn: parent
                                textStyle: Theme.labelMedium
                                color: Theme.withOpacity(Theme.onSurface, 0.5)
                                text: "+ MBTI"
                            }
                        }
                        MBTIChip {
                            objectName: "basicInfoMbti"
                            visible: view.member !== null && view.member.mbti !== ""
                            mbti: view.member ? view.member.mbti : ""
                        }
                    }
                    Item {
                        visible: location.visible
                        width: 1
                        height: 12
                    }
                    ThemedText {
                        id: location
                        objectName: "basicInfoLocation"
                        visible: text !== ""
                        width: parent.width
                        elide: Text.ElideRight
                        textStyle: Theme.labelSmall
                        text: view.member ? view.member.location : ""
                    }
                }
            }
            Item { width: 1; height: 8 }
            Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }

            Repeater {
                model: view.member ? view.member.sections : []
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: column.width
                    Rectangle {
                        visible: index > 0
                        width: parent.width
                        height: 1
                        color: Theme.outlineVariant
                    }
                    ThemedText {
                        x: 16
                        height: 44
                        verticalAlignment: Text.AlignVCenter
                        textStyle: Theme.titleSmall
                        text: Tr.t(modelData.titleKey)
                    }
                    Repeater {
                        model: modelData.rows
                        delegate: InterestRow {
                            required property var modelData
                            width: column.width
                            listKey: modelData.key
                            hint: Tr.t(modelData.hintKey)
                            icon: modelData.icon
                            mirrored: modelData.mirrored
                            entries: modelData.entries
                            onTapped: view.logic.openInterest(view.member, modelData.key)
                        }
                    }
                }
            }
            Item { width: 1; height: 28 }
        }
    }
}

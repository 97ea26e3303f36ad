import QtQuick
import QtQuick.Controls.Basic
import Marovine

// The assistant chat: the conversation as bubbles (the member's at the right, the assistant's at
// the left), a waiting row while a question is out, and the input row. When the backend has no
// assistant, a notice says so above the input.
Rectangle {
    id: page
    objectName: "marovineAIChatPage"
    color: Theme.pageBackground
    signal backRequested

    MarovineAIChatRegistration {
        id: registration
    }
    readonly property var service: registration.logic

    function sendInput() {
        const text = input.text.trim()
        if (text === "") return
        input.text = ""
        page.service.send(text)
    }

    component Badge: Rectangle {
        width: 32
        height: 32
        radius: 16
        color: Theme.primary
        Icon {
            anchors.centerIn: parent
            codePoint: 0xF06C
            size: 20
            color: Theme.onPrimary
        }
    }

    PageAppBar {
        id: appBar
        width: parent.width
        title: ""
        backButton.objectName: "marovineAIBack"
        onBackRequested: page.backRequested()
        Row {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Badge { anchors.verticalCenter: parent.verticalCenter }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                ThemedText {
                    textStyle: Theme.titleMedium
                    font.weight: Font.Bold
                    text: Tr.t("marovineAITitle")
                }
                ThemedText {
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    text: Tr.t("marovineAISubtitle")
                }
            }
        }
        MouseArea {
            objectName: "marovineAIClear"
            width: 48
            height: 48
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: Tr.t("marovineAIClear")
            ToolTip.visible: containsMouse
            ToolTip.text: Tr.t("marovineAIClear")
            hoverEnabled: true
            onClicked: page.service.confirmClear()
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5D5
                size: 24
                color: Theme.appBarIconColor
            }
        }
    }

    ListView {
        id: list
        objectName: "marovineAIMessages"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        topMargin: 16
        bottomMargin: 16
        spacing: 12
        clip: true
        model: page.service ? page.service.messages : []
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            objectName: "marovineAIBubble_" + index
            width: list.width
            height: bubble.height
            readonly property bool mine: modelData.isUser
            Badge {
                visible: !row.mine
                x: 12
                anchors.bottom: parent.bottom
            }
            Rectangle {
                visible: row.mine
                x: row.width - 44
                anchors.bottom: parent.bottom
                width: 32
                height: 32
                radius: 16
                color: Theme.secondaryContainer
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE7FD
                    size: 20
                    color: Theme.onSecondaryContainer
                }
            }
            Rectangle {
                id: bubble
                objectName: "bubbleBody"
                readonly property color ink: row.mine ? Theme.onPrimary
                                             : row.modelData.isError ? Theme.onErrorContainer
                                                                     : Theme.onSurface
                width: Math.min(row.width * 0.72, Math.max(body.implicitWidth, stamp.implicitWidth) + 28)
                height: content.implicitHeight + 20
                x: row.mine ? row.width - 52 - width : 52
                radius: 20
                color: row.mine ? Theme.primary
                       : row.modelData.isError ? Theme.errorContainer : Theme.surfaceContainerHighest
                // The speaker's bottom corner is nearly square.
                Rectangle {
                    width: 20
                    height: 20
                    anchors.bottom: parent.bottom
                    x: row.mine ? parent.width - width : 0
                    color: parent.color
                    radius: 4
                }
                Column {
                    id: content
                    x: 14
                    y: 10
                    width: parent.width - 28
                    spacing: 4
                    ThemedText {
                        id: body
                        width: Math.min(implicitWidth, row.width * 0.72 - 28)
                        wrapMode: Text.Wrap
                        textStyle: Theme.bodyMedium
                        color: bubble.ink
                        text: row.modelData.text
                    }
                    ThemedText {
                        id: stamp
                        textStyle: Theme.labelSmall
                        font.pointSize: 10
                        color: Theme.withOpacity(bubble.ink, 0.6)
                        text: row.modelData.timeLabel
                    }
                }
            }
        }
        onCountChanged: Qt.callLater(list.positionViewAtEnd)
    }

    Column {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Row {
            objectName: "marovineAILoading"
            visible: page.service !== null && page.service.isLoading
            x: 16
            height: visible ? 32 : 0
            spacing: 8
            BusyIndicator {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                running: Decorations.mayRun && parent.visible
            }
            ThemedText {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                text: Tr.t("marovineAILoading")
            }
        }
        ThemedText {
            objectName: "marovineAIUnavailable"
            visible: page.service !== null && !page.service.available
            x: 16
            width: parent.width - 32
            bottomPadding: 8
            wrapMode: Text.Wrap
            textStyle: Theme.bodySmall
            color: Theme.error
            text: Tr.t("marovineAIUnavailable")
        }
        Item {
            width: parent.width
            height: 72
            TextField {
                id: input
                objectName: "marovineAIInput"
                x: 16
                width: parent.width - 16 - 12 - send.width - 16
                height: 48
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 20
                rightPadding: 20
                placeholderText: Tr.t("marovineAIPlaceholder")
                placeholderTextColor: Theme.withOpacity(Theme.onSurface, 0.5)
                color: Theme.onSurface
                font.family: Theme.bodyLarge.family
                font.pointSize: Theme.bodyLarge.pointSize
                background: Rectangle {
                    radius: 24
                    color: Theme.surfaceContainerHighest
                }
                onAccepted: page.sendInput()
            }
            Rectangle {
                id: send
                objectName: "marovineAISend"
                readonly property bool enabledNow: page.service !== null && !page.service.isLoading
                width: 48
                height: 48
                radius: 24
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                color: enabledNow ? Theme.primary : Theme.withOpacity(Theme.onSurface, 0.12)
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("marovineAISend")
                Icon {
                    anchors.centerIn: parent
                    codePoint: 0xE163
                    size: 22
                    color: send.enabledNow ? Theme.onPrimary : Theme.withOpacity(Theme.onSurface, 0.38)
                }
                TapHandler {
                    enabled: send.enabledNow
                    onTapped: page.sendInput()
                }
            }
        }
    }
}

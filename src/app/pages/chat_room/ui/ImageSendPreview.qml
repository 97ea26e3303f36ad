import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// Between picking photos and sending them: one photo large (whole, never cropped), a strip of the
// others to pick from or remove, one caption for all, and send. It answers {paths, caption}, or
// nothing when closed or emptied.
Rectangle {
    id: preview
    objectName: "imageSendPreview"
    property var paths: []
    color: Theme.surface
    focus: true
    Keys.onEscapePressed: OverlayEntry.close()

    ImageSendPreviewState {
        id: photos
        paths: preview.paths
    }
    Connections {
        target: photos
        function onChanged() { if (photos.paths.length === 0) OverlayEntry.close() }
    }

    Item {
        id: topBar
        width: parent.width
        height: 56
        Basic.ToolButton {
            objectName: "previewClose"
            width: 48; height: 48
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            background: null
            contentItem: Icon { codePoint: 0xe5cd; color: Theme.onSurface }
            onClicked: OverlayEntry.close()
        }
        ThemedText {
            objectName: "previewTitle"
            anchors.centerIn: parent
            text: photos.title
            textStyle: Theme.titleMedium
        }
    }

    Image {
        id: large
        objectName: "previewLarge"
        anchors.top: topBar.bottom
        anchors.bottom: strip.visible ? strip.top : bottomBar.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        sourceSize.width: DisplayImageDecode.pixels(large, width)
        source: photos.paths.length > 0 ? LocalPicture.source(photos.paths[Math.min(photos.selectedIndex, photos.paths.length - 1)]) : ""
        Basic.BusyIndicator {
            anchors.centerIn: parent
            running: large.status === Image.Loading
            visible: running
        }
    }

    ListView {
        id: strip
        objectName: "previewStrip"
        visible: photos.paths.length >= 2
        anchors.bottom: bottomBar.top
        x: 8
        width: parent.width - 16
        height: 72
        orientation: ListView.Horizontal
        spacing: 8
        model: photos.paths
        delegate: Item {
            id: thumb
            required property string modelData
            required property int index
            objectName: "previewThumb_" + index
            width: 64; height: 72
            Rectangle {
                y: 4
                width: 64; height: 64
                radius: 6
                color: Theme.surfaceContainerHighest
                border.color: thumb.index === photos.selectedIndex ? Theme.onSurface : Theme.outlineVariant
                border.width: thumb.index === photos.selectedIndex ? 2 : 1
                clip: true
                Image {
                    anchors.fill: parent
                    anchors.margins: parent.border.width
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: DisplayImageDecode.pixels(thumb, 64)
                    source: LocalPicture.source(thumb.modelData)
                }
                TapHandler { onTapped: photos.selectedIndex = thumb.index }
            }
            Rectangle {
                objectName: "previewRemove_" + thumb.index
                x: 64 - 16; y: 0
                width: 20; height: 20; radius: 10
                color: Theme.inverseSurface
                Icon { anchors.centerIn: parent; codePoint: 0xe5cd; size: 14; color: Theme.onInverseSurface }
                TapHandler { onTapped: photos.removeAt(thumb.index) }
            }
        }
    }

    Row {
        id: bottomBar
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        x: 12
        width: parent.width - 24
        spacing: 8
        Rectangle {
            width: parent.width - sendButton.width - 8
            height: Math.min(4 * 22, Math.max(22, caption.implicitHeight)) + 20
            radius: 21
            color: Theme.surfaceContainer
            Basic.ScrollView {
                anchors.fill: parent
                anchors.leftMargin: 16; anchors.rightMargin: 16
                anchors.topMargin: 10; anchors.bottomMargin: 10
                Basic.TextArea {
                    id: caption
                    objectName: "previewCaption"
                    placeholderText: Tr.t("sendAMessage")
                    placeholderTextColor: Theme.onSurfaceVariant
                    color: Theme.onSurface
                    font.family: Theme.bodyLarge.family
                    font.pointSize: Theme.bodyLarge.pointSize
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    background: null
                    padding: 0
                }
            }
        }
        Basic.RoundButton {
            id: sendButton
            objectName: "previewSend"
            width: 42; height: 42
            anchors.bottom: parent.bottom
            background: Rectangle { radius: 21; color: Theme.primary }
            contentItem: Icon { codePoint: 0xe163; color: Theme.onPrimary; size: 20 }
            onClicked: if (photos.paths.length > 0)
                           OverlayEntry.close({ paths: photos.paths, caption: caption.text })
        }
    }
}

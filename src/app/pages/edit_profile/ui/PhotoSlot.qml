import QtQuick
import Marovine

// One photo tile: the photo (or the add face), its slot badge, the verified pill, the running
// upload, and in rearranging mode the shake, the delete badge and dragging onto another tile.
Item {
    id: tile
    property int index: 0
    property string url: ""
    property bool verified: false
    property bool isLoading: false
    property bool isJiggling: false
    readonly property bool hasSlotPhoto: /^https?:\/\//.test(url.trim())
    readonly property bool canDelete: index !== 0 && hasSlotPhoto
    readonly property bool shaking: shake.running
    signal openPicker
    signal enterJiggleMode
    signal exitJiggleMode
    signal deleteTapped
    signal dropped(int from)

    // A tap in rearranging mode only ends it; otherwise it opens the picker.
    function tapTile() {
        if (!tile.isJiggling && !shake.running) {
            tile.openPicker()
            return
        }
        shake.stop()
        face.rotation = 0
        tile.exitJiggleMode()
    }

    onIsJigglingChanged: {
        if (isJiggling && !shake.running) shake.start()
        else if (!isJiggling && shake.running) { shake.stop(); face.rotation = 0 }
    }
    Component.onCompleted: if (isJiggling) shake.start()

    SequentialAnimation {
        id: shake
        loops: Animation.Infinite
        // ±0.012 rad, there and back in 120 ms each way.
        NumberAnimation { target: face; property: "rotation"; from: -0.69; to: 0.69; duration: 120 }
        NumberAnimation { target: face; property: "rotation"; from: 0.69; to: -0.69; duration: 120 }
    }

    DropArea {
        anchors.fill: parent
        keys: ["photoSlot"]
        onEntered: drag => { if (!tile.isJiggling || drag.source === face) drag.accepted = false }
        onDropped: drop => {
            if (!tile.isJiggling || drop.source === face || drop.source.slotIndex === tile.index) return
            drop.acceptProposedAction()
            tile.dropped(drop.source.slotIndex)
        }
    }

    Item {
        id: face
        objectName: "photoSlotFace"
        property int slotIndex: tile.index
        width: tile.width
        height: tile.height
        Drag.active: press.drag.active
        Drag.keys: ["photoSlot"]
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        z: press.drag.active ? 10 : 0
        states: State {
            when: press.drag.active
            PropertyChanges { target: face; scale: 0.85; opacity: 0.9 }
        }

        MouseArea {
            id: press
            objectName: "photoSlotPress"
            anchors.fill: parent
            // Only a photo is dragged, and only while rearranging.
            drag.target: tile.isJiggling && tile.hasSlotPhoto ? face : null
            preventStealing: tile.isJiggling
            onClicked: {
                if (!tile.hasSlotPhoto) console.log("🖱️ 点击了相片上传按钮，slot: " + tile.index)
                tile.tapTile()
            }
            onPressAndHold: {
                if (!tile.hasSlotPhoto) return
                if (!shake.running) shake.start()
                tile.enterJiggleMode()
            }
            onReleased: {
                if (!drag.active) return
                face.Drag.drop()
                face.x = 0
                face.y = 0
            }
        }
        // The photo, with a thin border over it.
        Rectangle {
            objectName: "photoSlotImage"
            visible: tile.hasSlotPhoto
            anchors.fill: parent
            radius: 16
            color: Theme.surfaceContainerHigh
            clip: true
            Image {
                anchors.fill: parent
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: tile.hasSlotPhoto ? tile.url.trim() : ""
                sourceSize.width: DisplayImageDecode.pixels(tile, tile.width * 1.28)
            }
            // Rounds the photo's corners on the page's background.
            CornerMask {
                anchors.fill: parent
                radius: 16
                color: Theme.pageBackground
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: "transparent"
                border.width: 1
                border.color: Theme.withOpacity(Theme.onSurface, 0.2)
            }
        }
        // The empty tile: an add sign in a bordered square.
        Rectangle {
            objectName: "photoSlotEmpty"
            visible: !tile.hasSlotPhoto
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.width: 1
            border.color: Theme.onSurface
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE145
                size: 48
                color: Theme.onSurface
            }
        }
        Rectangle {
            objectName: "photoVerifiedPill"
            visible: tile.hasSlotPhoto && tile.verified
            x: 6
            y: 6
            width: verifiedText.implicitWidth + 12
            height: verifiedText.implicitHeight + 4
            radius: 999
            color: Theme.primaryContainer
            ThemedText {
                id: verifiedText
                anchors.centerIn: parent
                textStyle: Theme.labelSmall
                color: Theme.onPrimaryContainer
                text: "photo verifed"
            }
        }
        Rectangle {
            objectName: "photoSlotBadge"
            visible: tile.hasSlotPhoto
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            width: 24
            height: 24
            radius: 16
            color: Theme.onPrimary
            Icon {
                anchors.centerIn: parent
                size: 18
                color: Theme.onSurface
                codePoint: [0xF8DA, 0xE3D0, 0xE3D1, 0xE3D2, 0xE3D4, 0xE3D5][tile.index]
            }
        }
        Rectangle {
            objectName: "photoSlotDelete"
            visible: (tile.isJiggling || shake.running) && tile.canDelete
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 4
            width: 24
            height: 24
            radius: 16
            color: Theme.error
            Icon {
                anchors.centerIn: parent
                size: 18
                color: Theme.onError
                codePoint: 0xE5CD
            }
            MouseArea {
                objectName: "photoSlotDeleteButton"
                anchors.fill: parent
                onClicked: tile.deleteTapped()
            }
        }
    }

    // A running upload: a veil with a pulsing ring.
    Rectangle {
        objectName: "photoSlotLoading"
        visible: tile.isLoading
        anchors.fill: parent
        radius: 16
        color: Theme.withOpacity(Theme.surface, 0.72)
        ProgressRing {
            id: ring
            anchors.centerIn: parent
            width: 40
            height: 40
            strokeWidth: 2.5
            SequentialAnimation on scale {
                running: tile.isLoading
                loops: Animation.Infinite
                NumberAnimation { from: 0.92; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.0; to: 0.92; duration: 1000; easing.type: Easing.InOutQuad }
            }
            SequentialAnimation on opacity {
                running: tile.isLoading
                loops: Animation.Infinite
                NumberAnimation { from: 0.55; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.0; to: 0.55; duration: 1000; easing.type: Easing.InOutQuad }
            }
        }
    }
}

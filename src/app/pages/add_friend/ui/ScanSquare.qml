import QtQuick
import Marovine

// The scanner: a dark square with rounded corners, the word SCAN between two corner brackets, and
// the two ways to give it a picture: a file (a tap anywhere) or a camera still.
Rectangle {
    id: square
    property bool active: true
    property bool hasCamera: false
    signal pictureRequested
    signal cameraRequested

    radius: 20
    color: "#1B1B1F"
    opacity: active ? 1 : 0.6
    Accessible.role: Accessible.Button
    Accessible.name: Tr.t("selectFromAlbum")

    MouseArea {
        anchors.fill: parent
        enabled: square.active
        onClicked: square.pictureRequested()
    }
    // Opening to the lower right, its corner 22.5 from the left and 25.5 from the top.
    Item {
        x: 22.5
        y: 25.5
        width: 80
        height: 80
        Rectangle { width: parent.width; height: 1; color: "white" }
        Rectangle { width: 1; height: parent.height; color: "white" }
    }
    // Opening to the upper left, its corner 22.5 from the right and 25.5 from the bottom.
    Item {
        x: square.width - 22.5 - width
        y: square.height - 25.5 - height
        width: 80
        height: 80
        Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: "white" }
        Rectangle { x: parent.width - 1; width: 1; height: parent.height; color: "white" }
    }
    ThemedText {
        anchors.centerIn: parent
        text: "SCAN"
        textStyle: Theme.displayLarge
        color: "white"
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        spacing: 16
        Repeater {
            model: square.hasCamera ? [0xE3B6, 0xE412] : [0xE3B6]
            delegate: Rectangle {
                required property int index
                required property int modelData
                objectName: index === 0 ? "scanFromPicture" : "scanFromCamera"
                width: 40
                height: 40
                radius: 20
                color: Qt.rgba(1, 1, 1, 0.18)
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t(index === 0 ? "selectFromAlbum" : "takePhoto")
                Icon {
                    anchors.centerIn: parent
                    codePoint: parent.modelData
                    size: 22
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: square.active
                    onClicked: index === 0 ? square.pictureRequested() : square.cameraRequested()
                }
            }
        }
    }
}

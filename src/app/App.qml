import QtQuick

// The root view. It shows a plain first screen until the app shell's routes take over.
Rectangle {
    id: root
    objectName: "appRoot"
    color: "#FFFBFE"

    Text {
        objectName: "appTitle"
        anchors.centerIn: parent
        text: "Marovine"
        textFormat: Text.PlainText
        color: "#6750A4"
        font.pixelSize: 36
        font.weight: Font.DemiBold
    }
}

import QtQuick
import Marovine

// The two tabs of the venue page, centred; the selected one is marked by a small dot below its
// label.
Item {
    id: tabs
    property int current: 0
    implicitHeight: 48
    height: implicitHeight

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height
        spacing: 8
        Repeater {
            model: ["invitations", "about"]
            delegate: Item {
                objectName: "venueTab_" + modelData
                width: label.implicitWidth + 32
                height: tabs.height
                ThemedText {
                    id: label
                    anchors.centerIn: parent
                    text: Tr.t(modelData)
                    textStyle: Theme.titleSmall
                    color: index === tabs.current ? Theme.onSurface : Theme.onSurfaceVariant
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: label.bottom
                    anchors.topMargin: 4
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.onSurface
                    visible: index === tabs.current
                }
                TapHandler {
                    onTapped: tabs.current = index
                }
            }
        }
    }
}

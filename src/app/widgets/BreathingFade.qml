import QtQuick

// Pulses its child's opacity from `minimumOpacity` up to 1 and back, one way per `period`; a new
// period or minimum takes effect without restarting the pulse.
Item {
    id: fade
    property real minimumOpacity: 0.35
    property int period: 780
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        opacity: fade.minimumOpacity + (1 - fade.minimumOpacity) * pulse.value

        QtObject {
            id: pulse
            property real value: 0
        }
        SequentialAnimation {
            running: fade.visible
            loops: Animation.Infinite
            NumberAnimation { target: pulse; property: "value"; from: 0; to: 1; duration: fade.period; easing.type: Easing.InOutQuad }
            NumberAnimation { target: pulse; property: "value"; from: 1; to: 0; duration: fade.period; easing.type: Easing.InOutQuad }
        }
    }
}

import QtQuick
import Marovine

// An avatar with its country's round flag over the lower right corner, overhanging it a little.
// Without a code (blank or absent) the avatar stands alone.
Item {
    id: stack
    // The avatar, filling the box.
    default property alias avatar: avatarSlot.data
    property var countryCode: ""
    property real size: 60
    readonly property string code: countryCode ? String(countryCode).trim() : ""
    readonly property real flagSize: ConnectionFlags.flagSize(size)

    width: size
    height: size

    Item {
        id: avatarSlot
        anchors.fill: parent
    }
    HometownCircleFlag {
        objectName: "avatarCountryFlag"
        visible: stack.code !== ""
        isoCode: stack.code
        size: stack.flagSize
        x: stack.size - width + 0.15 * stack.flagSize
        y: stack.size - height + 0.15 * stack.flagSize
    }
}

import QtQuick
import Marovine

// The dot on a picture's lower right corner that marks a person or a venue with a new activity,
// ringed in the surface colour so it stands off the picture.
Rectangle {
    property real size: 20
    width: size
    height: size
    radius: size / 2
    color: Theme.onTertiary
    border.width: 3
    border.color: Theme.surface
}

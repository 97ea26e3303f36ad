import QtQuick
import Marovine

// The stays tab of the root screen.
ListingsView {
    objectName: "staysPage"
    kind: "stay"
}

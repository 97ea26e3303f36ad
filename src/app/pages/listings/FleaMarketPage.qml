import QtQuick
import Marovine

// The flea-market tab of the root screen.
ListingsView {
    objectName: "fleaMarketPage"
    kind: "flea"
}

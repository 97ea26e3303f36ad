import QtQuick
import Marovine

Item {
    id: view
    objectName: "exploreView"
    property ExploreLogic logic
}

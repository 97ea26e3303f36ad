import QtQuick
import Marovine

// Shows the router's stack: one page per open route, the top one visible; the pages below stay
// alive until the router closes them. A page's `backRequested` pops it.
Item {
    id: view
    objectName: "routerView"
    property MarovineRouter router

    Repeater {
        model: view.router
        delegate: Loader {
            id: entry
            required property int index
            required property string routeName
            required property var pageSource
            required property var pageProperties

            objectName: "page_" + routeName
            width: view.width
            height: view.height
            visible: view.router !== null && index === view.router.depth - 1
            enabled: visible
            Component.onCompleted: setSource(pageSource, pageProperties)
            onLoaded: {
                if (item.hasOwnProperty("canGoBack"))
                    item.canGoBack = Qt.binding(() => entry.index > 0)
            }

            Connections {
                target: entry.item
                ignoreUnknownSignals: true
                function onBackRequested() { view.router.pop() }
            }
        }
    }
}

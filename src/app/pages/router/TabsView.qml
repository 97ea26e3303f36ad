import QtQuick
import Marovine

// The tabs of a route with children: each tab's page is loaded the first time its tab is shown
// and then kept; switching tabs cross-fades them.
Item {
    id: view
    objectName: "tabsView"
    property TabsRouter tabs

    Repeater {
        model: view.tabs
        delegate: Loader {
            id: tab
            required property int index
            required property string routeName
            required property var pageSource
            required property var pageProperties
            required property bool built
            readonly property bool current: view.tabs !== null && index === view.tabs.activeIndex

            objectName: "tab_" + routeName
            width: view.width
            height: view.height
            opacity: current ? 1 : 0
            visible: opacity > 0
            enabled: current
            Behavior on opacity {
                NumberAnimation {
                    duration: view.tabs ? view.tabs.fadeDuration : 0
                    // The standard "ease" curve.
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1.0, 1.0]
                }
            }

            // The roles of a newly built tab change one by one; load once all of them are there.
            function load() {
                if (built && pageSource && pageProperties && status === Loader.Null)
                    setSource(pageSource, pageProperties)
            }
            // A tab is never a page to go back from.
            onLoaded: {
                if (item.hasOwnProperty("canGoBack"))
                    item.canGoBack = false
            }
            onBuiltChanged: load()
            onPageSourceChanged: load()
            onPagePropertiesChanged: load()
            Component.onCompleted: load()
        }
    }
}

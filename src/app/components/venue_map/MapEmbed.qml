import QtQuick
import QtWebEngine

// The embedded map: the only file that imports Qt WebEngine, so the web engine is loaded when a
// map sheet first shows a map and never at start-up.
WebEngineView {
    id: embed
    objectName: "mapEmbed"
    property url embedUrl
    url: embedUrl
    settings.localContentCanAccessRemoteUrls: false
}

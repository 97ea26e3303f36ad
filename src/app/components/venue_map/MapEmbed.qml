import QtQuick
import QtWebEngine

// The embedded map: the only file that imports Qt WebEngine, so the web engine is loaded when a
// map sheet first shows a map and never at start-up. It shows either a view of the map
// (`embedUrl`) or a page of our own (`pageHtml`) that talks back through its title.
WebEngineView {
    id: embed
    objectName: "mapEmbed"
    property url embedUrl
    property string pageHtml
    property url pageBaseUrl
    // The page's title: each change is one message for the picker to check.
    signal pageMessage(string message)
    // Script made by the picker, of numbers only.
    function command(script) { runJavaScript(script) }
    settings.localContentCanAccessRemoteUrls: false
    onEmbedUrlChanged: if (pageHtml === "") url = embedUrl
    onPageHtmlChanged: if (pageHtml !== "") loadHtml(pageHtml, pageBaseUrl)
    onTitleChanged: pageMessage(title)
    // The page's console is not forwarded to ours: a failed load names the map script's address,
    // which holds the key.
    onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {}
    Component.onCompleted: {
        if (pageHtml !== "") loadHtml(pageHtml, pageBaseUrl)
        else url = embedUrl
    }
}

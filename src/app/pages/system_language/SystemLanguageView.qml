import QtQuick
import Marovine
import "ui"

// The language page's content: the search field, then either the search results or "Auto" with
// the built-in languages and the installed language packs.
Item {
    id: view
    objectName: "systemLanguageView"
    property SystemLanguageLogic logic
    readonly property bool searching: logic !== null && logic.searchText.trim() !== ""

    LanguageSearchField {
        id: search
        objectName: "languageSearchField"
        x: 16
        y: 12
        width: parent.width - 32
        onEdited: text => { if (view.logic) view.logic.searchText = text }
    }

    // "Auto", the built-in languages and the installed packs: few rows, laid out at once.
    Flickable {
        id: defaultList
        objectName: "languageDefaultList"
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        visible: !view.searching
        contentHeight: defaultRows.height
        Column {
            id: defaultRows
            width: defaultList.width
            Repeater {
                model: view.logic ? view.logic.builtIns : []
                delegate: LanguageRow {
                    required property var modelData
                    objectName: "builtIn_" + (modelData.tag === "" ? "auto" : modelData.tag)
                    width: defaultRows.width
                    title: modelData.name
                    current: view.logic !== null && view.logic.savedTag === modelData.tag
                    onTapped: view.logic.selectBuiltIn(modelData.tag)
                }
            }
            ThemedText {
                objectName: "languagePacksHeading"
                x: 16
                topPadding: 20
                bottomPadding: 6
                width: parent.width - 32
                visible: view.logic !== null && view.logic.installedRows.length > 0
                textStyle: Theme.titleSmall
                color: Theme.primary
                text: Tr.t("languagePacksInstalled")
            }
            Repeater {
                model: view.logic ? view.logic.installedRows : []
                delegate: LanguageRow {
                    required property var modelData
                    objectName: "installed_" + modelData.tag
                    width: defaultRows.width
                    title: modelData.title
                    subtitle: modelData.subtitle
                    current: modelData.current
                    onTapped: view.logic.select(modelData.code)
                    Icon {
                        objectName: "removePack_" + modelData.tag
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !modelData.current
                        codePoint: 0xe872
                        size: 22
                        color: Theme.onSurfaceVariant
                        // Over the row's own tap area: removing is not choosing.
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -8
                            onClicked: view.logic.askToRemove(modelData.code)
                        }
                    }
                }
            }
        }
    }

    ThemedText {
        objectName: "languageNoResults"
        anchors.centerIn: parent
        visible: view.searching && view.logic.results.length === 0
        text: Tr.t("languageSearchNoResults")
        color: Theme.onSurfaceVariant
    }

    ListView {
        objectName: "languageResults"
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        visible: view.searching && view.logic.results.length > 0
        model: view.searching ? view.logic.results : []
        delegate: LanguageRow {
            id: result
            required property var modelData
            readonly property bool installing: view.logic.installingTag === modelData.tag
            objectName: "result_" + modelData.tag
            width: ListView.view.width
            title: modelData.title
            subtitle: modelData.subtitle
            current: modelData.current
            onTapped: view.logic.select(modelData.code)
            Row {
                objectName: "resultDownloading_" + result.modelData.tag
                anchors.verticalCenter: parent.verticalCenter
                visible: !result.current && result.installing
                spacing: 8
                ThemedText {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    text: Tr.args("languagePackDownloading",
                                  [Math.round(view.logic.progress * 100) + "%"])
                }
                // The share of the pack done, as an arc over a faint track.
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: result.installing
                    sourceComponent: ring
                }
                Component {
                id: ring
                Canvas {
                    readonly property real done: view.logic.progress
                    readonly property color arc: Theme.primary
                    width: 18
                    height: 18
                    onDoneChanged: requestPaint()
                    onArcChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 2
                        ctx.strokeStyle = Qt.rgba(arc.r, arc.g, arc.b, 0.2)
                        ctx.beginPath()
                        ctx.arc(9, 9, 8, 0, 2 * Math.PI)
                        ctx.stroke()
                        ctx.strokeStyle = arc
                        ctx.beginPath()
                        ctx.arc(9, 9, 8, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * done)
                        ctx.stroke()
                    }
                }
                }
            }
            Icon {
                objectName: "resultPack_" + result.modelData.tag
                anchors.verticalCenter: parent.verticalCenter
                visible: !result.current && !result.installing && !result.modelData.builtIn
                codePoint: result.modelData.installed ? 0xf091 : 0xf090
                size: 22
                color: result.modelData.installed ? Theme.primary : Theme.onSurfaceVariant
            }
            ThemedText {
                objectName: "resultBuiltIn_" + result.modelData.tag
                anchors.verticalCenter: parent.verticalCenter
                visible: !result.current && !result.installing && result.modelData.builtIn
                textStyle: Theme.bodySmall
                color: Theme.onSurfaceVariant
                text: Tr.t("languageBuiltIn")
            }
        }
        footer: ThemedText {
            objectName: "languagePackNote"
            x: 16
            width: ListView.view.width - 32
            topPadding: 12
            bottomPadding: 24
            visible: view.logic !== null && view.logic.packsOffered
            wrapMode: Text.WordWrap
            textStyle: Theme.bodySmall
            color: Theme.onSurfaceVariant
            text: Tr.t("languagePackNote")
        }
    }
}

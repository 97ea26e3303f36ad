import QtQuick
import Marovine

// The member's five photo schemes as rows of six thumbnails; a tap reports the scheme's index to
// the opener (through the sheet's result) and closes. Nothing stored changes here.
Item {
    id: sheet
    objectName: "photoSchemesSheet"
    // Five lists of six photo URLs; an empty text is an empty slot.
    property var schemes: []
    property int activeIndex: 0

    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width

        ThemedText {
            objectName: "photoSchemesTitle"
            x: 16
            width: parent.width - 32
            bottomPadding: 7
            textStyle: Theme.titleMedium
            text: Tr.t("myPhotoAlbum")
        }

        Repeater {
            model: 5
            delegate: Item {
                id: row
                required property int index
                readonly property var urls: index < sheet.schemes.length ? sheet.schemes[index] : []
                readonly property bool active: index === sheet.activeIndex
                objectName: "photoSchemeRow" + index
                width: column.width
                height: 56

                ThemedText {
                    objectName: "photoSchemeNumber"
                    x: 16
                    width: 32
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 28
                    text: String(row.index + 1)
                }

                Row {
                    x: 64
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Repeater {
                        model: 6
                        delegate: Rectangle {
                            id: tile
                            required property int index
                            readonly property string url: index < row.urls.length ? row.urls[index] : ""
                            objectName: "photoSchemeTile" + index
                            width: 40
                            height: 40
                            radius: 16
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.onSurface

                            Icon {
                                visible: tile.url === ""
                                anchors.centerIn: parent
                                codePoint: 0xe145  // add
                                size: 24
                                color: Theme.onSurface
                            }
                            Image {
                                visible: tile.url !== ""
                                anchors.fill: parent
                                source: tile.url
                                fillMode: Image.PreserveAspectCrop
                                smooth: true
                                asynchronous: true
                                sourceSize.width: DisplayImageDecode.pixels(tile, 40)
                            }
                            CornerMask {
                                visible: tile.url !== ""
                                anchors.fill: parent
                                radius: 16
                                color: Theme.surfaceContainerLow  // the sheet's panel
                            }
                            Rectangle {
                                visible: tile.url !== ""
                                anchors.fill: parent
                                radius: 16
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.onSurface
                            }
                            Rectangle {
                                objectName: "photoSchemeActiveBadge"
                                visible: tile.index === 0 && row.active && tile.url !== ""
                                x: parent.width - width / 2 - 4
                                y: parent.height - height / 2 - 4
                                width: 16
                                height: 16
                                radius: 8
                                color: Theme.primary
                                border.width: 2
                                border.color: Theme.surface
                                Icon {
                                    anchors.centerIn: parent
                                    codePoint: 0xe5ca  // check
                                    size: 10
                                    color: Theme.onPrimary
                                }
                            }
                        }
                    }
                }

                Icon {
                    objectName: "photoSchemeCheck"
                    visible: row.active
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xe5ca  // check
                    size: 32
                    color: Theme.primary
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: OverlayEntry.close(row.index)
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The map place picker: the map with its marker (made by the Loader only while it can show, and
// otherwise a plain line saying why), the venues as chips, and the address card whose Save pill
// answers with the picked place. Without a place to answer with, Save does nothing.
Item {
    id: root
    objectName: "mapPicker"
    property MapPickerLogic picker
    property real mapHeight: 320
    // The small round button on the map that centres it on the device's position. A sheet with a
    // my-location action of its own turns it off.
    property bool myLocationShown: true
    signal saved(var result)
    implicitHeight: card.y + card.height

    // This view flies a chosen venue's chip into the address card before its place applies.
    onPickerChanged: if (picker) picker.flightShown = true
    Component.onCompleted: if (picker) picker.flightShown = true
    Component.onDestruction: if (picker) picker.flightShown = false
    Connections {
        target: root.picker
        function onPickerChanged() {
            if (root.picker.flyingVenueId !== "" && !flight.running) root.fly(root.picker.flyingVenueId)
        }
    }
    function chipOf(venueId) {
        const items = chips.contentItem.children
        for (let i = 0; i < items.length; ++i) {
            if (items[i].objectName === "venueChip_" + venueId) return items[i]
        }
        return null
    }
    function fly(venueId) {
        const chip = chipOf(venueId)
        if (!chip || chip.width <= 0 || card.width <= 0) {
            root.picker.finishFlight()
            return
        }
        const from = chip.mapToItem(root, 0, 0)
        flyer.text = chip.text
        flyer.width = chip.width
        flyer.height = chip.height
        flyX.from = from.x
        flyY.from = from.y
        flyX.to = card.x + 16
        flyY.to = card.y + (card.height - chip.height) / 2
        flight.start()
    }

    Rectangle {
        id: mapArea
        objectName: "mapPickerMap"
        width: parent.width
        height: root.mapHeight
        radius: 16
        clip: true
        color: Theme.surfaceContainerHighest

        Loader {
            id: embedLoader
            objectName: "mapPickerEmbedLoader"
            anchors.fill: parent
            active: root.picker !== null && root.picker.embedActive
            source: "MapEmbed.qml"
            onLoaded: {
                // The page starts where the picker starts; later moves are commands to it.
                item.pageBaseUrl = root.picker.pageBaseUrl
                item.pageHtml = root.picker.pageHtml
                item.pageMessage.connect(root.picker.receive)
            }
        }
        Connections {
            target: root.picker
            enabled: embedLoader.status === Loader.Ready
            function onPageCommand(script) { embedLoader.item.command(script) }
        }
        Rectangle {
            objectName: "mapPickerMyLocation"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            width: 40
            height: 40
            radius: 20
            visible: root.myLocationShown && root.picker !== null
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
            z: 2
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE55C  // my_location
                size: 22
                color: Theme.primary
            }
            HoverHandler { id: myLocationHover }
            TapHandler { onTapped: root.picker.requestMyLocation() }
            Basic.ToolTip.visible: myLocationHover.hovered
            Basic.ToolTip.delay: 800
            Basic.ToolTip.text: "My Location"
            Accessible.role: Accessible.Button
            Accessible.name: "My Location"
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 10
            visible: !embedLoader.active
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                codePoint: root.picker && root.picker.unavailableReason === "offline" ? 0xE648 : 0xE55B
                size: 40
                color: Theme.onSurfaceVariant
            }
            ThemedText {
                objectName: "mapPickerUnavailable"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.picker && root.picker.unavailableReason === "offline"
                      ? Tr.t("firebaseErrorNetwork") : Tr.t("mapNeedsKey")
                color: Theme.onSurfaceVariant
            }
        }
    }

    ListView {
        id: chips
        objectName: "mapPickerVenueChips"
        anchors.top: mapArea.bottom
        anchors.topMargin: count > 0 ? 8 : 0
        width: parent.width
        height: count > 0 ? 40 : 0
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        // One venue at a time: the row rests while a chip's place is found.
        interactive: root.picker !== null && !root.picker.resolvingVenue
                     && root.picker.flyingVenueId === ""
        enabled: interactive
        model: root.picker ? root.picker.venueOptions : []
        delegate: TextChip {
            required property var modelData
            objectName: "venueChip_" + modelData.id
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            fixedHeight: 32
            text: modelData.label
            opacity: chips.enabled ? 1 : 0.6
            // Its copy is in the air.
            visible: !root.picker || root.picker.flyingVenueId !== modelData.id
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            TapHandler { onTapped: root.picker.requestChooseVenue(modelData.id) }
        }
    }

    Rectangle {
        id: card
        objectName: "mapPickerAddressCard"
        anchors.top: chips.bottom
        anchors.topMargin: 8
        width: parent.width
        height: 72
        radius: 16
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        Icon {
            id: placeIcon
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            codePoint: 0xE55F  // place
            color: Theme.primary
        }
        Column {
            anchors.left: placeIcon.right
            anchors.leftMargin: 12
            anchors.right: savePill.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            ThemedText {
                objectName: "mapPickerVenueName"
                width: parent.width
                visible: text !== ""
                elide: Text.ElideRight
                maximumLineCount: 1
                textStyle: Theme.labelLarge
                color: Theme.primary
                text: root.picker ? root.picker.venueName : ""
            }
            ThemedText {
                objectName: "mapPickerAddress"
                width: parent.width
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                textStyle: Theme.bodyMedium
                color: root.picker && root.picker.addressText !== "" ? Theme.onSurface
                                                                      : Theme.onSurfaceVariant
                text: root.picker && root.picker.addressText !== "" ? root.picker.addressText
                                                                    : Tr.t("addressHint")
            }
        }
        Rectangle {
            id: savePill
            objectName: "mapPickerSave"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: saveText.implicitWidth + 32
            height: 40
            radius: 100
            color: Theme.tertiaryContainer
            opacity: root.picker && root.picker.hasResult ? 1 : 0.5
            ThemedText {
                id: saveText
                anchors.centerIn: parent
                textStyle: Theme.labelLarge
                color: Theme.onTertiaryContainer
                text: Tr.t("save")
            }
        }
        TapHandler {
            onTapped: {
                const result = root.picker ? root.picker.save() : undefined
                if (result !== undefined) root.saved(result)
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: Tr.t("save")
    }

    // The chip on its way into the address card: 220 ms, out of the way of every tap.
    TextChip {
        id: flyer
        objectName: "mapPickerFlyingChip"
        visible: flight.running
        fixedHeight: 32
        z: 10
    }
    ParallelAnimation {
        id: flight
        NumberAnimation {
            id: flyX
            target: flyer
            property: "x"
            duration: 220
            easing.type: Easing.OutQuint
        }
        NumberAnimation {
            id: flyY
            target: flyer
            property: "y"
            duration: 220
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.19919473, 0.01064453, 0.27920937, 0.91025391, 1, 1]
        }
        SequentialAnimation {
            PropertyAction { target: flyer; property: "opacity"; value: 1 }
            PauseAnimation { duration: 185 }
            NumberAnimation { target: flyer; property: "opacity"; to: 0; duration: 35 }
        }
        onFinished: if (root.picker) root.picker.finishFlight()
    }
}

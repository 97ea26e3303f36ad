import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The filters of Explore over the whole window. Every control writes the filters at once: the
// chips, tags and venues are saved as they change, the rest when the dialog closes through its
// back button (saved) or "Done" (saved, and the feed reloads).
Item {
    id: sheet
    objectName: "exploreFilterSheet"
    property ExploreLogic logic: null
    readonly property bool ready: logic !== null

    component SectionTitle: Item {
        id: titleRow
        property string text: ""
        property string trailing: ""
        width: parent ? parent.width : 0
        height: 44
        ThemedText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - trailingText.implicitWidth - 16
            elide: Text.ElideRight
            textStyle: Theme.titleSmall
            text: titleRow.text
        }
        ThemedText {
            id: trailingText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.6)
            elide: Text.ElideRight
            textStyle: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            text: titleRow.trailing
        }
    }
    component SliderTrack: Rectangle {
        property real from: 0
        property real to: 1
        height: 4
        radius: 2
        color: Theme.surfaceContainerHighest
        Rectangle {
            x: parent.from * parent.width
            width: (parent.to - parent.from) * parent.width
            height: parent.height
            radius: 2
            color: Theme.primary
        }
    }
    component SliderHandle: Rectangle {
        width: 20
        height: 20
        radius: 10
        color: Theme.primary
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: content.implicitHeight + appBar.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: content
            x: 16
            y: appBar.height + 8
            width: sheet.width - 32
            spacing: 8

            // The active filters; a cross takes one away.
            ListView {
                id: chips
                objectName: "filterChips"
                width: parent.width
                height: count > 0 ? 36 : 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: sheet.ready ? sheet.logic.filterChips : []
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    objectName: "filterChip_" + modelData.kind
                    width: chipLabel.implicitWidth + 42
                    height: 32
                    y: 2
                    radius: 8
                    color: Theme.primaryContainer
                    ThemedText {
                        id: chipLabel
                        objectName: "filterChipLabel_" + chip.modelData.kind
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.onPrimaryContainer
                        text: chip.modelData.label
                    }
                    Item {
                        objectName: "filterChipRemove_" + chip.modelData.kind
                        anchors.right: parent.right
                        width: 30
                        height: parent.height
                        Icon {
                            anchors.centerIn: parent
                            codePoint: 0xE5CD  // close
                            size: 12
                            color: Theme.onPrimaryContainer
                        }
                        TapHandler { onTapped: sheet.logic.removeFilterChip(chip.modelData.kind) }
                        Accessible.role: Accessible.Button
                        Accessible.name: chip.modelData.label
                    }
                }
            }

            // Where the feed looks from; the history of places changes it.
            Item {
                objectName: "filterCurrentLocation"
                width: parent.width
                height: 64
                ThemedText {
                    y: 6
                    textStyle: Theme.titleSmall
                    text: Tr.t("currentLocation")
                }
                Row {
                    y: 32
                    width: parent.width
                    spacing: 12
                    CountryFlag {
                        width: 24
                        height: 24
                        code: sheet.ready && sheet.logic.virtualLocationEnabled
                              ? sheet.logic.countryCode : ""
                    }
                    ThemedText {
                        objectName: "filterCurrentAddress"
                        width: parent.width - 36
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        textStyle: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        text: sheet.ready && sheet.logic.address !== "" ? sheet.logic.address
                                                                        : Tr.t("locationHint")
                    }
                }
                TapHandler { onTapped: sheet.logic.openLocationHistory() }
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("currentLocation")
            }

            SectionTitle {
                objectName: "filterDistanceTitle"
                text: Tr.t("distance")
                trailing: Tr.args("mileTemplate", [sheet.ready && sheet.logic.distance < 101
                                                   ? sheet.logic.distance : "∞"])
            }
            Basic.Slider {
                id: distanceSlider
                objectName: "filterDistance"
                width: parent.width
                from: 2
                to: 101
                stepSize: 1
                value: sheet.ready ? sheet.logic.distance : 101
                onMoved: sheet.logic.setDistance(Math.floor(value))
                background: SliderTrack {
                    x: distanceSlider.leftPadding
                    y: distanceSlider.topPadding + distanceSlider.availableHeight / 2 - 2
                    width: distanceSlider.availableWidth
                    to: distanceSlider.visualPosition
                }
                handle: SliderHandle {
                    x: distanceSlider.leftPadding + distanceSlider.visualPosition
                       * (distanceSlider.availableWidth - width)
                    y: distanceSlider.topPadding + distanceSlider.availableHeight / 2 - 10
                }
            }

            SectionTitle { text: Tr.t("showPeopleWith") }
            // Several audiences may be on, never none.
            Row {
                id: audiences
                width: parent.width
                height: 60
                readonly property var glyphs: [0xF7F9, 0xF8D9, 0xF8E0]
                Repeater {
                    model: sheet.ready ? sheet.logic.audienceTitles : []
                    Rectangle {
                        id: segment
                        required property int index
                        required property string modelData
                        readonly property bool selected: sheet.ready
                            && sheet.logic.selectedAudiences.indexOf(index) >= 0
                        objectName: "filterAudience_" + index
                        width: audiences.width / 3
                        height: audiences.height
                        color: selected ? Theme.secondaryContainer : "transparent"
                        border.width: 1
                        border.color: Theme.outline
                        Column {
                            anchors.centerIn: parent
                            width: parent.width - 8
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                codePoint: audiences.glyphs[segment.index]
                                size: 20
                                color: segment.selected ? Theme.onSecondaryContainer
                                                        : Theme.onSurface
                            }
                            ThemedText {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                textStyle: Theme.labelMedium
                                color: segment.selected ? Theme.onSecondaryContainer
                                                        : Theme.onSurface
                                text: Tr.t(segment.modelData)
                            }
                        }
                        TapHandler {
                            onTapped: sheet.logic.setFilterAudienceSelected(segment.index,
                                                                            !segment.selected)
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: Tr.t(segment.modelData)
                    }
                }
            }

            Item {
                width: parent.width
                height: 48
                ThemedText {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: Theme.titleSmall
                    text: Tr.t("show")
                }
                Basic.ComboBox {
                    id: genderBox
                    objectName: "filterGender"
                    readonly property var values: ["", "female", "male"]
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(120, genderText.implicitWidth + 16)
                    flat: true
                    model: [Tr.t("doesntMatter"), Tr.t("onlyWomen"), Tr.t("onlyMen")]
                    currentIndex: Math.max(0, values.indexOf(sheet.ready ? sheet.logic.gender : ""))
                    onActivated: index => sheet.logic.setGender(values[index])
                    indicator: null
                    background: null
                    contentItem: ThemedText {
                        id: genderText
                        objectName: "filterGenderText"
                        horizontalAlignment: Text.AlignRight
                        verticalAlignment: Text.AlignVCenter
                        textStyle: Theme.bodyMedium
                        color: Theme.primary
                        text: genderBox.displayText
                    }
                }
            }

            SectionTitle {
                objectName: "filterAgeTitle"
                text: Tr.t("age")
                trailing: sheet.ready ? sheet.logic.ageText : ""
            }
            Basic.RangeSlider {
                id: ageSlider
                objectName: "filterAge"
                width: parent.width
                from: 18
                to: 80
                stepSize: 1
                first.value: sheet.ready ? sheet.logic.ageMin : 18
                second.value: sheet.ready ? sheet.logic.ageMax : 80
                first.onMoved: sheet.logic.setAgeRange(first.value, second.value)
                second.onMoved: sheet.logic.setAgeRange(first.value, second.value)
                background: SliderTrack {
                    x: ageSlider.leftPadding
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 2
                    width: ageSlider.availableWidth
                    from: ageSlider.first.visualPosition
                    to: ageSlider.second.visualPosition
                }
                first.handle: SliderHandle {
                    x: ageSlider.leftPadding + ageSlider.first.visualPosition
                       * (ageSlider.availableWidth - width)
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 10
                }
                second.handle: SliderHandle {
                    x: ageSlider.leftPadding + ageSlider.second.visualPosition
                       * (ageSlider.availableWidth - width)
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 10
                }
            }

            SectionTitle {
                objectName: "filterLanguages"
                text: Tr.t("showHostedOnlyIn")
                trailing: sheet.ready ? sheet.logic.languagesText : ""
                TapHandler { onTapped: sheet.logic.pickLanguages() }
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("showHostedOnlyIn")
            }

            SectionTitle { text: Tr.t("startFrom") }
            FilterTable {
                objectName: "filterStartTime"
                width: parent.width
                options: ["today", "tomorrow", "thisWeekend", "nextWeek", "allUpcoming",
                          "chooseADate"]
                perRow: 2
                selected: sheet.ready ? sheet.logic.timeLimit : "allUpcoming"
                labelOf: function(option, selected) {
                    return option === "chooseADate" && selected === option
                           ? sheet.logic.chosenDateText : Tr.t(option)
                }
                onTapped: option => sheet.logic.chooseTimeFilter(option)
            }

            SectionTitle { text: Tr.t("imInterestedIn") }
            // The saved venues, the tags, and the way to add a venue; whole lines are centred.
            Flow {
                id: matrix
                objectName: "filterInterests"
                readonly property int perLine: Math.max(1, Math.floor((parent.width + 11) / 51))
                width: perLine * 51 - 11
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 11
                Repeater {
                    model: sheet.ready ? sheet.logic.venueFilters : []
                    ExploreFilterBreathingWhenSelected {
                        id: venueItem
                        required property var modelData
                        objectName: "filterVenue_" + modelData.id
                        selected: modelData.active
                        width: 40
                        height: 40
                        // The ring of a selected venue sits around its border.
                        Rectangle {
                            x: -2
                            y: -2
                            width: 44
                            height: 44
                            radius: 22
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.tertiaryContainer
                            visible: venueItem.selected
                        }
                        VenueLogo {
                            url: venueItem.modelData.logoUrl
                            size: 40
                            borderWidth: venueItem.selected ? 4 : 1
                            borderColor: venueItem.selected ? Theme.tertiary : Theme.outline
                            glyphColor: venueItem.selected ? Theme.onTertiary : Theme.onSurface
                        }
                        TapHandler {
                            onTapped: sheet.logic.toggleVenueFilter(venueItem.modelData.id)
                            onLongPressed: sheet.logic.askRemoveVenueFilter(venueItem.modelData.id)
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label
                    }
                }
                Repeater {
                    model: sheet.ready ? sheet.logic.interestChoices : []
                    ExploreFilterBreathingWhenSelected {
                        id: tagItem
                        required property string modelData
                        objectName: "filterTag_" + modelData
                        selected: sheet.ready && sheet.logic.interests.indexOf(modelData) >= 0
                        width: 40
                        height: 40
                        DescribeIcon {
                            tag: tagItem.modelData
                            selected: tagItem.selected
                            selectedBorderColor: Theme.tertiary
                            size: 40
                        }
                        TapHandler { onTapped: sheet.logic.toggleInterest(tagItem.modelData) }
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                    }
                }
                Rectangle {
                    objectName: "filterAddVenue"
                    width: 40
                    height: 40
                    radius: 20
                    color: Theme.tertiaryContainer
                    Icon {
                        anchors.centerIn: parent
                        codePoint: 0xE729
                        size: 22
                        color: Theme.onTertiaryContainer
                    }
                    HoverHandler { id: addHover }
                    Basic.ToolTip.visible: addHover.hovered
                    Basic.ToolTip.text: Tr.t("commercialPresenceAddFilter")
                    TapHandler { onTapped: sheet.logic.addVenueFilter() }
                    Accessible.role: Accessible.Button
                    Accessible.name: Tr.t("commercialPresenceAddFilter")
                }
            }

            Item { width: 1; height: 8 }
            Rectangle {
                objectName: "filterClear"
                anchors.horizontalCenter: parent.horizontalCenter
                width: clearRow.implicitWidth + 48
                height: 40
                radius: 20
                color: Theme.filledButtonBackground
                Row {
                    id: clearRow
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        codePoint: 0xE6D0
                        size: 18
                        color: Theme.filledButtonForeground
                    }
                    ThemedText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: Theme.labelLarge
                        color: Theme.filledButtonForeground
                        text: Tr.t("clear")
                    }
                }
                TapHandler { onTapped: sheet.logic.clear() }
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("clear")
            }
        }
    }

    // The bar over the content: back saves, "Done" saves and reloads.
    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: Theme.surface
        Item {
            objectName: "filterBack"
            width: 48
            height: 48
            y: 4
            x: 4
            Icon {
                anchors.centerIn: parent
                codePoint: 0xE5E0  // arrow_back_ios
                color: Theme.onSurface
            }
            TapHandler { onTapped: sheet.OverlayEntry.close("back") }
            Accessible.role: Accessible.Button
            Accessible.name: "back"
        }
        SheetTextButton {
            objectName: "filterDone"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "Done"
            onClicked: sheet.OverlayEntry.close("done")
        }
    }
}

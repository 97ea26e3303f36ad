import QtQuick
import QtQuick.Controls.Basic as Basic
import Marovine

// The filters of Explore: audiences, start time, distance, host age, gender, languages and
// tags. "Clear" resets them; the sheet closes with the values, which the controller saves.
Item {
    id: sheet
    objectName: "exploreFilterSheet"
    property ExploreLogic logic: null
    property var show: logic ? logic.selectedAudiences.map(a => String(a)) : ["0", "1", "2"]
    property string timeLimit: logic ? logic.timeLimit : "allUpcoming"
    property int distance: logic ? logic.distance : 101
    property int ageMin: logic ? logic.ageMin : 18
    property int ageMax: logic ? logic.ageMax : 80
    property string gender: logic ? logic.gender : ""
    property var languages: logic ? logic.languages : []
    property var interests: logic ? logic.interests : []

    function toggled(list, value) {
        const next = list.slice()
        const at = next.indexOf(value)
        if (at >= 0) next.splice(at, 1)
        else next.push(value)
        return next
    }
    function values() {
        return {activityShow: show, timeLimit: timeLimit, distance: distance, ageMin: ageMin,
                ageMax: ageMax, gender: gender, languages: languages, interests: interests}
    }

    implicitHeight: Math.min(content.implicitHeight + 72, 640)

    component SectionTitle: ThemedText {
        textStyle: Theme.titleSmall
        topPadding: 12
    }
    component Choice: Rectangle {
        id: choice
        property string text: ""
        property bool selected: false
        signal toggled
        width: choiceText.implicitWidth + 24
        height: 34
        radius: 17
        color: selected ? Theme.secondaryContainer : "transparent"
        border.width: selected ? 0 : 1
        border.color: Theme.outlineVariant
        ThemedText {
            id: choiceText
            anchors.centerIn: parent
            textStyle: Theme.labelLarge
            color: choice.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
            text: choice.text
        }
        TapHandler { onTapped: choice.toggled() }
    }

    Flickable {
        anchors.fill: parent
        anchors.bottomMargin: 56
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: content
            x: 16
            width: sheet.width - 32
            spacing: 8

            SectionTitle { text: Tr.t("showPeopleWith") }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.logic ? sheet.logic.audienceTitles : []
                    Choice {
                        required property int index
                        required property string modelData
                        objectName: "filterAudience_" + index
                        text: Tr.t(modelData)
                        selected: sheet.show.indexOf(String(index)) >= 0
                        onToggled: {
                            const next = sheet.toggled(sheet.show, String(index))
                            if (next.length > 0) sheet.show = next
                        }
                    }
                }
            }

            SectionTitle { text: Tr.t("startFrom") }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: ["allUpcoming", "today", "tomorrow", "thisWeekend", "nextWeek"]
                    Choice {
                        required property string modelData
                        objectName: "filterTime_" + modelData
                        text: Tr.t(modelData)
                        selected: sheet.timeLimit === modelData
                        onToggled: sheet.timeLimit = modelData
                    }
                }
            }

            SectionTitle {
                text: Tr.t("distance") + ": " + (sheet.distance >= 101
                      ? Tr.t("doesntMatter") : Tr.args("withinMilesTemplate", [sheet.distance]))
            }
            Basic.Slider {
                id: distanceSlider
                objectName: "filterDistance"
                width: parent.width
                from: 2
                to: 101
                stepSize: 1
                value: sheet.distance
                onMoved: sheet.distance = value
                background: Rectangle {
                    x: distanceSlider.leftPadding
                    y: distanceSlider.topPadding + distanceSlider.availableHeight / 2 - 2
                    width: distanceSlider.availableWidth
                    height: 4
                    radius: 2
                    color: Theme.surfaceContainerHighest
                    Rectangle {
                        width: distanceSlider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.primary
                    }
                }
                handle: Rectangle {
                    x: distanceSlider.leftPadding + distanceSlider.visualPosition
                       * (distanceSlider.availableWidth - width)
                    y: distanceSlider.topPadding + distanceSlider.availableHeight / 2 - 10
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.primary
                }
            }

            SectionTitle {
                text: Tr.t("age") + ": " + Tr.args("ageRangeTemplate",
                                                   [sheet.ageMin + "–" + sheet.ageMax])
            }
            Basic.RangeSlider {
                id: ageSlider
                objectName: "filterAge"
                width: parent.width
                from: 18
                to: 80
                stepSize: 1
                first.value: sheet.ageMin
                second.value: sheet.ageMax
                first.onMoved: sheet.ageMin = first.value
                second.onMoved: sheet.ageMax = second.value
                background: Rectangle {
                    x: ageSlider.leftPadding
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 2
                    width: ageSlider.availableWidth
                    height: 4
                    radius: 2
                    color: Theme.surfaceContainerHighest
                    Rectangle {
                        x: ageSlider.first.visualPosition * parent.width
                        width: (ageSlider.second.visualPosition - ageSlider.first.visualPosition)
                               * parent.width
                        height: parent.height
                        color: Theme.primary
                    }
                }
                first.handle: Rectangle {
                    x: ageSlider.leftPadding + ageSlider.first.visualPosition
                       * (ageSlider.availableWidth - width)
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 10
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.primary
                }
                second.handle: Rectangle {
                    x: ageSlider.leftPadding + ageSlider.second.visualPosition
                       * (ageSlider.availableWidth - width)
                    y: ageSlider.topPadding + ageSlider.availableHeight / 2 - 10
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.primary
                }
            }

            SectionTitle { text: Tr.t("show") }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: [["", "doesntMatter"], ["female", "onlyWomen"], ["male", "onlyMen"]]
                    Choice {
                        required property var modelData
                        objectName: "filterGender_" + (modelData[0] || "any")
                        text: Tr.t(modelData[1])
                        selected: sheet.gender === modelData[0]
                        onToggled: sheet.gender = modelData[0]
                    }
                }
            }

            SectionTitle { text: Tr.t("showHostedOnlyIn") }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: sheet.logic ? sheet.logic.languageChoices : []
                    Choice {
                        required property string modelData
                        text: modelData
                        selected: sheet.languages.indexOf(modelData) >= 0
                        onToggled: sheet.languages = sheet.toggled(sheet.languages, modelData)
                    }
                }
            }

            SectionTitle { text: Tr.t("imInterestedIn") }
            Flow {
                width: parent.width
                spacing: 8
                bottomPadding: 12
                Repeater {
                    model: sheet.logic ? sheet.logic.interestChoices : []
                    Choice {
                        required property string modelData
                        text: modelData
                        selected: sheet.interests.indexOf(modelData) >= 0
                        onToggled: sheet.interests = sheet.toggled(sheet.interests, modelData)
                    }
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        SheetTextButton {
            objectName: "filterClear"
            text: Tr.t("clear")
            onClicked: {
                sheet.show = ["0", "1", "2"]
                sheet.timeLimit = "allUpcoming"
                sheet.distance = 101
                sheet.ageMin = 18
                sheet.ageMax = 80
                sheet.gender = ""
                sheet.languages = []
                sheet.interests = []
            }
        }
        SheetTextButton {
            objectName: "filterConfirm"
            text: Tr.t("confirm")
            onClicked: sheet.OverlayEntry.close(sheet.values())
        }
    }
}

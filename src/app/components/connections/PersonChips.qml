import QtQuick
import Marovine

// The chips under a member's name in member lists: the age (with the gender) or "age unknown",
// then the zodiac sign and the MBTI type when the member has them.
Flow {
    id: chips
    // A row of connectionPersonRow.
    property var person: ({})
    spacing: 8

    IconChip {
        objectName: "personAgeUnknown"
        visible: !chips.person.hasBirthday
        label: Tr.t("searchAgeUnknown")
        color: "#FFE0E0E0"
    }
    GenderChip {
        objectName: "personAge"
        visible: !!chips.person.hasBirthday
        gender: chips.person.gender || ""
        age: chips.person.age || 0
    }
    ZodiacChip {
        visible: (chips.person.constellation || "") !== ""
        sign: chips.person.constellation || ""
    }
    MBTIChip {
        visible: (chips.person.mbti || "") !== ""
        mbti: chips.person.mbti || ""
    }
}

import QtQuick
import Marovine

// The gender and age chip of member cards and profiles (`IconChip.gender`).
IconChip {
    // The member's gender by value name: "male", "female", anything else (secret).
    property string gender: ""
    property int age: 0

    codePoint: gender === "male" ? 0xE58E : gender === "female" ? 0xE590 : 0xE58D
    color: gender === "male" ? "#FF03A9F4" : gender === "female" ? "#FFF50057" : "#FF6200EA"
    label: String(age)
}

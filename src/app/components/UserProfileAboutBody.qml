import QtQuick
import Marovine

// What a member wrote about themself: the sections that hold something, each a title and one row
// of chips per list, the icon alone telling which list a row shows. `sections` is
// [{titleKey, rows: [{icon, texts}]}], in order; nothing shows for a member who wrote nothing.
Column {
    id: body
    property var sections: []

    Repeater {
        model: body.sections
        delegate: Column {
            id: section
            required property var modelData
            required property int index
            width: body.width
            objectName: "aboutSection_" + modelData.titleKey
            ThemedText {
                objectName: "aboutTitle_" + section.modelData.titleKey
                width: parent.width
                text: Tr.t(section.modelData.titleKey)
                textStyle: Theme.titleSmall
                wrapMode: section.modelData.titleKey === "aboutMe" ? Text.NoWrap : Text.Wrap
                elide: section.modelData.titleKey === "aboutMe" ? Text.ElideRight : Text.ElideNone
            }
            Item { width: 1; height: 15 }
            Column {
                width: parent.width
                spacing: 20
                Repeater {
                    model: section.modelData.rows
                    delegate: InfoChipset {
                        required property var modelData
                        objectName: "aboutRow_" + modelData.icon.toString(16)
                        width: section.width
                        codePoint: modelData.icon
                        texts: modelData.texts
                    }
                }
            }
            Item { width: 1; height: section.index === body.sections.length - 1 ? 60 : 32 }
        }
    }
}

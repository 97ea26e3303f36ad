import QtQuick
import Marovine

// What a screen shows in place of content whose load failed: ":(" and a user-facing text. A
// permission or sign-in failure while nobody is signed in is noise: the card is empty then.
// Once it shows a failure, the card records it and copies a diagnostic report to the clipboard.
// Pages keep their cards made and hidden while nothing failed: such a card reports nothing (it
// would tell the member of a failure that never was, and take their clipboard).
Item {
    id: card
    objectName: "errorReportCard"

    // A CaughtError from the controller, a text, or null for an absent error.
    property var error: null
    property string stackTrace: ""
    // Inside a bottom sheet: centred with 16 px at the sides and 24 px above and below.
    property bool compact: false
    // The full-size card is at least as wide, and as tall, as the screen is wide.
    property real screenWidth: Window.width > 0 ? Window.width : 430
    readonly property ErrorReportCardState cardLogic: cardState

    ErrorReportCardState {
        id: cardState
        error: card.error
        stackTrace: card.stackTrace
    }
    // Shown with a failure, or hidden as noise (which starts it too, so that it stays unreported
    // when a member signs in later).
    readonly property bool showsFailure: error !== null && error !== undefined && error !== ""
                                         && (visible || cardState.noise)
    onShowsFailureChanged: if (showsFailure) cardState.start()
    Component.onCompleted: if (showsFailure) cardState.start()

    visible: !cardState.noise
    readonly property real naturalWidth: Math.max(face.implicitWidth, message.implicitWidth)
    implicitWidth: cardState.noise ? 0 : (compact ? Math.min(naturalWidth + 32, screenWidth) : screenWidth)
    implicitHeight: cardState.noise ? 0 : (compact ? column.implicitHeight + 48 : Math.max(screenWidth, column.implicitHeight))

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 12

        ThemedText {
            id: face
            objectName: "errorReportFace"
            anchors.horizontalCenter: parent.horizontalCenter
            textStyle: Theme.displayLarge
            text: ":("
        }
        TextEdit {
            id: message
            objectName: "errorReportMessage"
            width: Math.min(implicitWidth, Math.max(0, card.width - (card.compact ? 32 : 0)))
            anchors.horizontalCenter: parent.horizontalCenter
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            font.family: Theme.bodyMedium.family
            font.pointSize: Theme.bodyMedium.pointSize
            font.weight: Theme.bodyMedium.weight
            font.letterSpacing: Theme.bodyMedium.letterSpacing
            color: Theme.onSurface
            selectionColor: Theme.withOpacity(Theme.primary, 0.3)
            selectedTextColor: Theme.onSurface
            text: Tr.t(cardState.messageKey)
        }
    }
}

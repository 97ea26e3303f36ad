import QtQuick
import Marovine

// The face check; its controller goes with the page, and the page goes when the controller is
// done with it.
Rectangle {
    id: page
    objectName: "faceVerificationPage"
    signal backRequested

    color: Theme.pageBackground

    FaceVerificationLogic {
        id: logic
        onCloseRequested: page.backRequested()
    }
    FaceVerificationView {
        anchors.fill: parent
        logic: logic
        onBackRequested: page.backRequested()
    }
}

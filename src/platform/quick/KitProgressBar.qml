import QtQuick
import Vorlex.Platform.Quick

// A thin determinate progress bar: `value` from 0 to 1 of the track filled.
Item {
    id: root

    property real value: 0
    property bool small: false
    property color fill: Qt.rgba(1, 1, 1, 0.85)

    implicitWidth: 160
    implicitHeight: root.small ? 3 : 4

    Rectangle {
        objectName: "progressTrack"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.12)
    }
    Rectangle {
        objectName: "progressFill"
        width: root.width * KitControlsLook.progressFraction(root.value)
        height: root.height
        radius: height / 2
        color: root.fill
        Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
}

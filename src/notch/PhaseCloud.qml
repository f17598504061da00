import QtQuick
import Vorlex.Notch

// The phase's soft glow in the island's top trailing corner: a wide base blob and a smaller,
// quicker glow blob over it, dimmed together by the input level.
Item {
    id: root

    property color base: "white"
    property color glow: "white"
    property real level: 0
    property real cornerRadius: 11
    property real flareRadius: 0
    // The blobs' common centre.
    property real centreX: 0
    property real centreY: 0
    // The blobs breathe only while the cloud shows.
    property bool running: true

    Behavior on base { ColorAnimation { duration: 500; easing.type: Easing.InOutQuad } }
    Behavior on glow { ColorAnimation { duration: 500; easing.type: Easing.InOutQuad } }

    Item {
        objectName: "cloudLight"
        anchors.fill: parent
        opacity: PhaseLook.cloudOpacity(root.level)
        Behavior on opacity { NumberAnimation { duration: 150 } }

        CornerGlow {
            anchors.fill: parent
            cornerRadius: root.cornerRadius
            flareRadius: root.flareRadius
            color: root.base
            size: 170
            sway: 5
            duration: 5.4
            centreX: root.centreX
            centreY: root.centreY
            running: root.running
        }
        CornerGlow {
            anchors.fill: parent
            cornerRadius: root.cornerRadius
            flareRadius: root.flareRadius
            color: root.glow
            size: 110
            sway: 8
            duration: 3.8
            centreX: root.centreX
            centreY: root.centreY
            running: root.running
        }
    }
}

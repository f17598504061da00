pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick

// The kit's spinning busy indicator: eight spokes, the leading one full, turning while
// `running`.
Item {
    id: root

    property bool running: true
    property bool small: true
    // The spoke that leads, turning once each 0.8 s.
    property int step

    implicitWidth: KitControlsLook.busySide(root.small)
    implicitHeight: implicitWidth
    visible: root.running

    // Spokes only while it turns: a page keeps its indicators hidden nearly all the time.
    Repeater {
        model: root.running ? KitControlsLook.spokes : 0
        delegate: Rectangle {
            id: spoke
            required property int index
            x: (root.width - spoke.width) / 2
            y: 0
            width: Math.max(1.5, root.width / 9)
            height: root.height * 0.28
            radius: spoke.width / 2
            color: "white"
            opacity: KitControlsLook.spokeOpacity(spoke.index, root.step)
            transform: Rotation {
                origin.x: spoke.width / 2
                origin.y: root.height / 2
                angle: spoke.index * 360 / KitControlsLook.spokes
            }
        }
    }
    NumberAnimation on step {
        running: root.running && root.visible
        from: 0
        to: KitControlsLook.spokes
        duration: 800
        loops: Animation.Infinite
    }
}

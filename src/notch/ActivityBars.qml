import QtQuick
import Vorlex.State
import Vorlex.Notch

// Four small bars beside the status title that wave while the assistant works; in a still
// phase they keep their place and draw nothing, and their clock stands.
Item {
    id: root

    property int phase: AppState.Phase.idle
    property real level: 0
    readonly property bool moving: PhaseLook.isMoving(root.phase)
    // The animation runs every frame, but t moves (and the bars redraw) 30 times a second.
    property real clock
    readonly property real t: Math.floor(root.clock * 30) / 30
    readonly property color ink: PhaseLook.base(root.phase)

    implicitWidth: 30
    implicitHeight: 16
    opacity: PhaseLook.barsOpacity(root.phase)

    NumberAnimation on clock {
        running: root.moving
        loops: Animation.Infinite
        from: 0
        to: 3600
        duration: 3600 * 1000
    }

    Row {
        anchors.centerIn: parent
        spacing: 3

        Rectangle {
            objectName: "activityBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 3; radius: 1.5; color: root.ink
            height: PhaseLook.barHeight(root.phase, root.level, 0, root.t)
        }
        Rectangle {
            objectName: "activityBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 3; radius: 1.5; color: root.ink
            height: PhaseLook.barHeight(root.phase, root.level, 1, root.t)
        }
        Rectangle {
            objectName: "activityBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 3; radius: 1.5; color: root.ink
            height: PhaseLook.barHeight(root.phase, root.level, 2, root.t)
        }
        Rectangle {
            objectName: "activityBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 3; radius: 1.5; color: root.ink
            height: PhaseLook.barHeight(root.phase, root.level, 3, root.t)
        }
    }
}

import QtQuick
import QtQuick.Shapes
import Vorlex.Tasks.Views

// A running task's ring: 70 % of a circle, inset 2, turning once every 0.85 s while it is on
// screen; shown again, it starts turning anew.
Item {
    id: root

    readonly property bool spinning: root.visible && root.width > 0

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        id: ring
        anchors.fill: parent

        ShapePath {
            strokeColor: TasksLook.statusTint(0)
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10

            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: Math.max(0, Math.min(ring.width, ring.height) / 2 - 2)
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 360 * 0.7
            }
        }

        RotationAnimation on rotation {
            running: root.spinning
            from: 0
            to: 360
            duration: 850
            loops: Animation.Infinite
            onStopped: ring.rotation = 0
        }
    }
}

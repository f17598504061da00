import QtQuick
import QtQuick.Shapes
import Vorlex.Recall

// The small spinning indicator of a running memory job: 70 % of a light ring, turning once
// every 0.85 s while it is on screen.
Item {
    id: root

    readonly property bool spinning: root.visible && root.width > 0

    implicitWidth: 14
    implicitHeight: 14

    Shape {
        id: ring
        anchors.fill: parent

        ShapePath {
            strokeColor: MemoryLook.spinner
            strokeWidth: 1.75
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: Math.max(0, Math.min(ring.width, ring.height) / 2 - 1.5)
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

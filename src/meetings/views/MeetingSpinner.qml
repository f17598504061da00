import QtQuick
import QtQuick.Shapes

// The small busy spinner of a meeting being processed: a 16 px ring, drawn at `drawnAt` of its
// size about its centre, turning while it is on screen.
Item {
    id: root

    property real drawnAt: 0.6
    property color tint: "white"
    readonly property bool spinning: root.visible

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        id: ring
        anchors.fill: parent
        scale: root.drawnAt

        ShapePath {
            strokeColor: root.tint
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2 - 1.5
                radiusY: radiusX
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimation on rotation {
            running: root.spinning
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}

import QtQuick
import QtQuick.Shapes

// The small busy spinner: a 16 px ring drawn at 0.6 of its size around its centre, turning
// while it is on screen.
Item {
    id: root

    readonly property bool spinning: root.visible

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        id: ring
        anchors.fill: parent
        scale: 0.6

        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.7)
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

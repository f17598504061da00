import QtQuick
import QtQuick.Shapes

// One dashed guide line through the middle of its item, along its length.
Shape {
    id: root

    property bool horizontal: true
    property color ink: "white"

    ShapePath {
        strokeColor: root.ink
        strokeWidth: 1.5
        strokeStyle: ShapePath.DashLine
        // Qt's dashes are in units of the line width: 4 on, 3 off at 1.5.
        dashPattern: [4 / 1.5, 3 / 1.5]
        capStyle: ShapePath.RoundCap
        fillColor: "transparent"
        startX: root.horizontal ? 0 : root.width / 2
        startY: root.horizontal ? root.height / 2 : 0
        PathLine {
            x: root.horizontal ? root.width : root.width / 2
            y: root.horizontal ? root.height / 2 : root.height
        }
    }
}

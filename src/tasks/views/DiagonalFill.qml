import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled from its top-leading to its bottom-trailing corner.
Shape {
    id: root

    property real radius: 12
    property color startColor
    property color endColor
    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property real r: Math.min(root.radius, root.width / 2, root.height / 2)


    ShapePath {
        strokeWidth: -1
        fillGradient: LinearGradient {
            x1: root.mirrored ? root.width : 0
            y1: 0
            x2: root.mirrored ? 0 : root.width
            y2: root.height
            GradientStop { position: 0; color: root.startColor }
            GradientStop { position: 1; color: root.endColor }
        }
        startX: root.r
        startY: 0
        PathLine { x: root.width - root.r; y: 0 }
        PathArc { x: root.width; y: root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.width; y: root.height - root.r }
        PathArc { x: root.width - root.r; y: root.height; radiusX: root.r; radiusY: root.r }
        PathLine { x: root.r; y: root.height }
        PathArc { x: 0; y: root.height - root.r; radiusX: root.r; radiusY: root.r }
        PathLine { x: 0; y: root.r }
        PathArc { x: root.r; y: 0; radiusX: root.r; radiusY: root.r }
    }
}

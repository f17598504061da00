import QtQuick
import QtQuick.Shapes
import Vorlex.Notch

// The island's outline in its item: ears of flareRadius that blend into the screen's top edge
// beyond both sides, and rounded bottom corners of cornerRadius. Filled, stroked or both.
Shape {
    id: root

    property real cornerRadius: 11
    property real flareRadius: 0
    property alias fillColor: outline.fillColor
    property alias fillGradient: outline.fillGradient
    property alias strokeColor: outline.strokeColor
    property alias strokeWidth: outline.strokeWidth
    property alias strokeStyle: outline.strokeStyle
    property alias dashPattern: outline.dashPattern
    property alias capStyle: outline.capStyle
    readonly property real flare: IslandLook.limitedFlare(root.width, root.height, root.flareRadius)
    readonly property real corner: IslandLook.limitedCorner(root.width, root.height, root.cornerRadius)

    ShapePath {
        id: outline

        fillColor: "transparent"
        strokeColor: "transparent"
        strokeWidth: 0
        miterLimit: 10
        startX: -root.flare
        startY: 0

        PathQuad { x: 0; y: root.flare; controlX: 0; controlY: 0 }
        PathLine { x: 0; y: root.height - root.corner }
        PathQuad { x: root.corner; y: root.height; controlX: 0; controlY: root.height }
        PathLine { x: root.width - root.corner; y: root.height }
        PathQuad { x: root.width; y: root.height - root.corner; controlX: root.width; controlY: root.height }
        PathLine { x: root.width; y: root.flare }
        PathQuad { x: root.width + root.flare; y: 0; controlX: root.width; controlY: 0 }
        PathLine { x: -root.flare; y: 0 }
    }
}

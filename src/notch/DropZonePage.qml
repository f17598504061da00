import QtQuick
import QtQuick.Shapes
import Vorlex.Platform.Quick

// What the island shows while files are dragged over it: a tray over a hint, in a dashed
// outline 14 in from the sides.
Item {
    id: root
    objectName: "dropZonePage"

    implicitHeight: 90

    Shape {
        objectName: "dropOutline"
        x: 14
        width: root.width - 28
        height: 76
        // Stroked inside its edge: the path runs half the line width in.
        ShapePath {
            id: outline
            strokeColor: Qt.rgba(0.35, 0.55, 1.0, 0.55)
            strokeWidth: 1.5
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            // In line widths: 6 on, 4 off.
            dashPattern: [6 / 1.5, 4 / 1.5]
            dashOffset: 0
            miterLimit: 10
            // A rounded rectangle, corner radius 14 on the outline's outer edge.
            readonly property real l: 0.75
            readonly property real t: 0.75
            readonly property real r: root.width - 28 - 0.75
            readonly property real b: 76 - 0.75
            readonly property real k: 14 - 0.75
            startX: outline.l + outline.k
            startY: outline.t
            PathLine { x: outline.r - outline.k; y: outline.t }
            PathArc { x: outline.r; y: outline.t + outline.k; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: outline.r; y: outline.b - outline.k }
            PathArc { x: outline.r - outline.k; y: outline.b; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: outline.l + outline.k; y: outline.b }
            PathArc { x: outline.l; y: outline.b - outline.k; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: outline.l; y: outline.t + outline.k }
            PathArc { x: outline.l + outline.k; y: outline.t; radiusX: outline.k; radiusY: outline.k }
        }
    }
    Column {
        objectName: "dropContent"
        width: root.width
        y: (76 - height) / 2
        spacing: 7
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "tray.and.arrow.down.fill"
            tint: Qt.rgba(0.55, 0.72, 1.0, 1)
            pixelSize: 20
        }
        UiText {
            objectName: "dropHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.string("notch.drop.hint", Texts.language)
            size: 11.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Vorlex.Guides
import Vorlex.Platform.Quick

// One flight of the checklist's seal over the whole flight window: the symbol at the flight's
// place, scale and opacity, in a glow of its own colour. The end colour's symbol and glow lie
// over the start colour's at the flight's blend, so no frame draws a glyph afresh.
Item {
    id: root
    objectName: "checklistFlightView"

    required property ChecklistFlight flight

    // A soft ring, since the seal is nearly round: full strength under the symbol, half at its
    // edge, gone a radius further out.
    component Glow: Shape {
        id: glow
        required property real side
        required property real reach
        required property color inner
        required property color edge
        required property color outer

        x: glow.side / 2 - glow.reach
        y: glow.side / 2 - glow.reach
        width: 2 * glow.reach
        height: 2 * glow.reach
        ShapePath {
            strokeWidth: -1
            // Opaque, though the gradient alone colours the fill: Qt Quick's OpenGL renderer
            // draws no fill at all where the fill colour is transparent.
            fillColor: "white"
            fillGradient: RadialGradient {
                centerX: glow.reach
                centerY: glow.reach
                focalX: glow.reach
                focalY: glow.reach
                centerRadius: glow.reach
                focalRadius: 0
                GradientStop { position: 0; color: glow.inner }
                GradientStop { position: glow.side / 2 / glow.reach; color: glow.edge }
                GradientStop { position: 1; color: glow.outer }
            }
            PathAngleArc {
                centerX: glow.reach
                centerY: glow.reach
                radiusX: glow.reach
                radiusY: glow.reach
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Item {
        id: seal
        objectName: "checklistFlightSeal"

        readonly property real side: root.flight.landingSize * root.flight.largestScale
        // The glow reaches its radius past the symbol's edge; drawn at the largest scale too.
        readonly property real reach: root.flight.reach

        width: side
        height: side
        x: root.flight.x - side / 2
        y: root.flight.y - side / 2
        scale: root.flight.scale / root.flight.largestScale
        opacity: root.flight.opacity

        Glow {
            side: seal.side
            reach: seal.reach
            opacity: 1 - root.flight.blend
            inner: root.flight.fromGlow
            edge: root.flight.fromGlowEdge
            outer: root.flight.fromGlowClear
        }
        Glow {
            side: seal.side
            reach: seal.reach
            opacity: root.flight.blend
            inner: root.flight.toGlow
            edge: root.flight.toGlowEdge
            outer: root.flight.toGlowClear
        }
        Symbol {
            anchors.fill: parent
            symbol: "checkmark.seal.fill"
            tint: root.flight.from
            pixelSize: seal.side
            smooth: true
        }
        Symbol {
            objectName: "checklistFlightSealEnd"
            anchors.fill: parent
            symbol: "checkmark.seal.fill"
            tint: root.flight.to
            pixelSize: seal.side
            smooth: true
            opacity: root.flight.blend
        }
    }
}

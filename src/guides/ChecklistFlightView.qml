import QtQuick
import QtQuick.Shapes
import Vorlex.Guides
import Vorlex.Platform.Quick

// One flight of the checklist's seal over the whole flight window: the symbol at the flight's
// place, scale, colour and opacity, in a glow of its own colour.
Item {
    id: root
    objectName: "checklistFlightView"

    required property ChecklistFlight flight

    Item {
        id: seal
        objectName: "checklistFlightSeal"

        readonly property real side: root.flight.landingSize * root.flight.largestScale
        // The glow reaches its radius past the symbol's edge; drawn at the largest scale too.
        readonly property real reach: side / 2 + root.flight.glowRadius * root.flight.largestScale

        width: side
        height: side
        x: root.flight.x - side / 2
        y: root.flight.y - side / 2
        scale: root.flight.scale / root.flight.largestScale
        opacity: root.flight.opacity

        // The seal is nearly round, so its shadow is a soft ring: full strength under the
        // symbol, half at its edge, gone a radius further out.
        Shape {
            x: seal.side / 2 - seal.reach
            y: seal.side / 2 - seal.reach
            width: 2 * seal.reach
            height: 2 * seal.reach
            ShapePath {
                strokeWidth: -1
                // Opaque, though the gradient alone colours the fill: Qt Quick's OpenGL renderer
                // draws no fill at all where the fill colour is transparent.
                fillColor: "white"
                fillGradient: RadialGradient {
                    centerX: seal.reach
                    centerY: seal.reach
                    focalX: seal.reach
                    focalY: seal.reach
                    centerRadius: seal.reach
                    focalRadius: 0
                    GradientStop { position: 0; color: root.flight.glow }
                    GradientStop {
                        position: seal.side / 2 / seal.reach
                        color: root.flight.glowEdge
                    }
                    GradientStop { position: 1; color: root.flight.glowClear }
                }
                PathAngleArc {
                    centerX: seal.reach
                    centerY: seal.reach
                    radiusX: seal.reach
                    radiusY: seal.reach
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }

        Symbol {
            anchors.fill: parent
            symbol: "checkmark.seal.fill"
            tint: root.flight.colour
            pixelSize: seal.side
            smooth: true
        }
    }
}

import QtQuick
import QtQuick.Shapes

// One breathing light blob of the phase cloud, drawn as a radial fill of the island's outline
// so that it never spills past the island: it swells between 0.88 and 1.1 of its size and
// drifts along the diagonal by sway, back and forth without end.
NotchShape {
    id: root

    property color color: "white"
    property real size: 100
    property real sway: 5
    property real duration: 4
    // The blob's centre in the outline's coordinates.
    property real centreX: 0
    property real centreY: 0
    // 0 at rest, 1 swelled.
    property real swell
    property bool running: true
    readonly property real scale: 0.88 + (1.1 - 0.88) * root.swell
    readonly property real drift: root.sway - 2 * root.sway * root.swell

    // Opaque, though the gradient alone colours the fill: Qt Quick's OpenGL renderer draws no
    // fill at all where the fill colour is transparent, gradient or not.
    fillColor: "white"
    fillGradient: RadialGradient {
        centerX: root.centreX + root.drift
        centerY: root.centreY + root.drift
        focalX: centerX
        focalY: centerY
        centerRadius: root.size / 2 * root.scale
        focalRadius: 0
        GradientStop { position: 0; color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 0.8) }
        GradientStop { position: 1; color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0) }
    }

    SequentialAnimation on swell {
        running: root.running
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: root.duration * 1000; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: root.duration * 1000; easing.type: Easing.InOutQuad }
    }
}

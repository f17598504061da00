import QtQuick
import Vorlex.State.Views

// The product glyph with its soft white glow; sized by its caller. The glow is drawn behind
// the glyph, so a renderer without shader effects still shows the glyph; it is made the first
// time the mark shows.
Item {
    id: root

    implicitWidth: 16
    implicitHeight: 16

    onVisibleChanged: root.makeGlow()
    Component.onCompleted: root.makeGlow()

    function makeGlow(): void {
        if (root.visible && glow.status === Loader.Null)
            glow.setSource(Qt.resolvedUrl("SoftShadow.qml"), {
                source: glyph, color: Qt.rgba(1, 1, 1, 0.35), radius: 3, samples: 7,
                horizontalOffset: 0, verticalOffset: 0
            });
    }

    Loader {
        id: glow
        anchors.fill: parent
    }
    BrandGlyphView {
        id: glyph
        anchors.fill: parent
        Accessible.name: "Vorlex"
    }
}

import QtQuick
import Qt5Compat.GraphicalEffects
import Vorlex.State.Views

// The product glyph with its soft white glow; sized by its caller. The glow is drawn behind
// the glyph, so a renderer without shader effects still shows the glyph.
Item {
    implicitWidth: 16
    implicitHeight: 16

    DropShadow {
        anchors.fill: parent
        source: glyph
        color: Qt.rgba(1, 1, 1, 0.35)
        radius: 3
        samples: 7
        horizontalOffset: 0
        verticalOffset: 0
    }
    BrandGlyphView {
        id: glyph
        anchors.fill: parent
        Accessible.name: "Vorlex"
    }
}

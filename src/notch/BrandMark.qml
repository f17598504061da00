import QtQuick
import Vorlex.Notch
import Vorlex.State.Views

// The product glyph with its soft white glow; sized by its caller. The glow is drawn behind
// the glyph.
Item {
    id: root

    implicitWidth: 16
    implicitHeight: 16

    SoftShadow {
        anchors.fill: parent
        anchors.margins: -reach
        shape: SoftShadow.Shape.brandGlyph
        color: Qt.rgba(1, 1, 1, 0.35)
        blur: 3
    }
    BrandGlyphView {
        id: glyph
        anchors.fill: parent
        Accessible.name: "Vorlex"
    }
}

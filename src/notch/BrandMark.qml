import QtQuick
import Qt5Compat.GraphicalEffects
import Vorlex.State.Views

// The product glyph with its soft white glow; sized by its caller.
Item {
    implicitWidth: 16
    implicitHeight: 16

    BrandGlyphView {
        id: glyph
        anchors.fill: parent
        visible: false
    }
    DropShadow {
        anchors.fill: parent
        source: glyph
        color: Qt.rgba(1, 1, 1, 0.35)
        radius: 3
        samples: 7
        horizontalOffset: 0
        verticalOffset: 0
    }
}

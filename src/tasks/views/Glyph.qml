import QtQuick
import Vorlex.Platform.Quick

// A symbol in a colour with its opacity: the glyph takes the colour, the item the opacity,
// so an opacity change animates without drawing the glyph again.
Symbol {
    property color colour: "white"

    tint: Qt.rgba(colour.r, colour.g, colour.b, 1)
    opacity: colour.a
}

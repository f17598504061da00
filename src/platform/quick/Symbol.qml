import QtQuick
import Vorlex.Platform.Quick

// One glyph of the symbol table: a square of pixelSize, tinted.
Image {
    property string symbol
    property color tint: "white"
    property real pixelSize: 12

    width: pixelSize
    height: pixelSize
    source: Symbols.source(symbol, tint, pixelSize)
    fillMode: Image.PreserveAspectFit
    // Not in the engine's image cache, which would keep every glyph's texture after its item
    // went, for the life of the process; the provider keeps a bounded set of drawn glyphs.
    cache: false
}

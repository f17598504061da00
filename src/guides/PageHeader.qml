import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick
import Vorlex.State.Views

// A page's title: its icon in the tint beside the title, both 13 semibold; the welcome page's
// icon is the brand glyph.
Row {
    id: root

    property string symbol
    property bool brand: false
    property color tint: TourLook.blue
    property string title
    // Where the icon sits, for a reader placed over it.
    readonly property Item icon: root.brand ? glyph : symbolIcon

    spacing: 7

    Symbol {
        id: symbolIcon
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.brand
        symbol: root.symbol
        tint: root.tint
        pixelSize: 14
    }
    BrandGlyphView {
        id: glyph
        objectName: "tourBrandGlyph"
        anchors.verticalCenter: parent.verticalCenter
        visible: root.brand
        width: 14
        height: 14
        color: root.tint
    }
    UiText {
        objectName: "tourPageTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        size: 13
        weight: Font.DemiBold
    }
}

import QtQuick
import Vorlex.Platform.Quick

// Text in the interface font, white unless told otherwise. `size` is the design's size in
// pixels, halves included: a half size is drawn at twice the size, scaled down by half (see
// Typography), so the item's own geometry is always in the design's pixels.
Item {
    id: root

    property real size: 12
    // Empty: the interface font.
    property string family
    property int weight: Font.Normal
    property alias text: label.text
    property alias color: label.color
    property alias elide: label.elide
    property alias horizontalAlignment: label.horizontalAlignment
    property alias maximumLineCount: label.maximumLineCount
    property alias wrapMode: label.wrapMode
    property alias fontSizeMode: label.fontSizeMode
    // A multiple of the font's line height.
    property alias lineHeight: label.lineHeight
    // Extra space between letters, in the design's pixels.
    property real letterSpacing: 0
    readonly property alias truncated: label.truncated
    // The smallest size a fitted text may shrink to.
    property real minimumSize: 8
    property real topPadding: 0
    property real bottomPadding: 0
    readonly property real scaling: Typography.scaling(root.size)
    // For a text whose width its user sets: its height follows the text laid out at that
    // width, and its natural width is never worked out, which would lay out every change of
    // the text twice.
    property bool widthGiven: false

    implicitWidth: root.widthGiven ? 0 : label.implicitWidth * root.scaling
    implicitHeight: (root.widthGiven ? label.contentHeight + label.topPadding + label.bottomPadding : label.implicitHeight)
        * root.scaling

    Text {
        id: label
        objectName: root.objectName.length > 0 ? root.objectName + "Label" : ""
        width: root.width / root.scaling
        height: root.height / root.scaling
        scale: root.scaling
        transformOrigin: Item.TopLeft
        topPadding: root.topPadding / root.scaling
        bottomPadding: root.bottomPadding / root.scaling
        font: Typography.font(root.family, root.weight, root.size, root.letterSpacing)
        minimumPixelSize: Math.round(root.minimumSize / root.scaling)
        color: "white"
        textFormat: Text.PlainText
    }
}

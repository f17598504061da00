import QtQuick
import Vorlex.Platform.Quick

// The amber banner of the home menu while the computer is offline; it is as tall as its
// message, which wraps to three lines at most.
Item {
    id: root

    property string message
    readonly property color tint: Qt.rgba(0.98, 0.82, 0.35, 1)

    implicitHeight: box.height

    Rectangle {
        id: box
        objectName: "offlineBox"
        x: 14
        width: root.width - 28
        height: Math.max(text.height, 12) + 20
        radius: 12
        color: Qt.rgba(0.98, 0.82, 0.35, 0.16)
        border.width: 1
        border.color: Qt.rgba(0.98, 0.82, 0.35, 0.3)

        Symbol {
            id: glyph
            x: 14
            y: 10 + 1
            symbol: "wifi.slash"
            tint: root.tint
            pixelSize: 10.5
        }
        // The message at its full size, unseen: a text that would be cut there shrinks to
        // 9.5 (about 90 %, the nearest size the typography draws) before it is cut.
        UiText {
            id: fullSize
            objectName: "offlineMessageFullSize"
            visible: false
            width: text.width
            text: root.message
            size: 10.5
            weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
        UiText {
            id: text
            objectName: "offlineMessage"
            x: glyph.x + glyph.width + 7
            y: 10
            width: box.width - x - 14
            text: root.message
            size: fullSize.truncated ? 9.5 : 10.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.8)
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}

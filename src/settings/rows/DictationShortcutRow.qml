import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A key cap with its explanation under it, wrapping as it needs; both at the leading edge,
// which a mirrored layout puts at the right.
Column {
    id: root
    objectName: "dictationShortcutRow"

    property string key
    property string detail

    spacing: 4

    KeyCap {
        anchors.left: root.left
        key: root.key
    }
    UiText {
        objectName: "dictationShortcutDetail"
        width: root.width
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: root.detail
        size: 11.5
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.WordWrap
    }
}

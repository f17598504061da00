import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A key cap with its explanation beside it, wrapping under itself rather than being cut;
// anchored and aligned to the leading edge, so that a mirrored layout starts it at the right.
Item {
    id: root
    objectName: "shortcutRow"

    property string key
    property string detail

    implicitHeight: Math.max(cap.height, label.y + label.implicitHeight)

    KeyCap {
        id: cap
        anchors.left: root.left
        key: root.key
    }
    UiText {
        id: label
        objectName: "shortcutDetail"
        anchors.left: cap.right
        anchors.leftMargin: 8
        anchors.right: root.right
        widthGiven: true
        // The first baselines meet: the cap's 10.5 text sits 3 below its top, this 11.5 line's
        // baseline a point lower in its box.
        y: 2
        horizontalAlignment: Text.AlignLeft
        text: root.detail
        size: 11.5
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.WordWrap
    }
}

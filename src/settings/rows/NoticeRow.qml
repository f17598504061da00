import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A warning mark in orange beside a short secondary explanation that wraps as it needs;
// anchored and aligned to the leading edge, so that a mirrored layout starts it at the right.
Item {
    id: root
    objectName: "noticeRow"

    property string text

    implicitHeight: Math.max(mark.height, label.implicitHeight)

    Symbol {
        id: mark
        anchors.left: root.left
        y: 1
        symbol: "exclamationmark.circle.fill"
        pixelSize: 11
        tint: SettingsRowsLook.noticeColour
    }
    UiText {
        id: label
        objectName: "noticeText"
        anchors.left: mark.right
        anchors.leftMargin: 6
        anchors.right: root.right
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: root.text
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
}

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A warning mark in orange beside a short secondary explanation that wraps as it needs.
Item {
    id: root
    objectName: "noticeRow"

    property string text

    implicitHeight: Math.max(mark.height, label.implicitHeight)

    Symbol {
        id: mark
        y: 1
        symbol: "exclamationmark.circle.fill"
        pixelSize: 11
        tint: SettingsRowsLook.noticeColour
    }
    UiText {
        id: label
        objectName: "noticeText"
        x: mark.width + 6
        width: root.width - x
        text: root.text
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
}

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings.Rows

// A key cap with its explanation under it, wrapping as it needs.
Column {
    id: root
    objectName: "dictationShortcutRow"

    property string key
    property string detail

    spacing: 4

    KeyCap {
        key: root.key
    }
    UiText {
        objectName: "dictationShortcutDetail"
        width: root.width
        text: root.detail
        size: 11.5
        color: Qt.rgba(1, 1, 1, 0.85)
        wrapMode: Text.WordWrap
    }
}

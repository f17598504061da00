import QtQuick
import Vorlex.Platform.Quick

// A title over a secondary detail line that wraps as it needs.
Column {
    id: root
    objectName: "titleAndDetail"

    property string title
    property string detail

    spacing: 1

    UiText {
        objectName: "titleAndDetailTitle"
        width: root.width
        text: root.title
        size: 12
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.92)
        wrapMode: Text.WordWrap
    }
    UiText {
        objectName: "titleAndDetailDetail"
        width: root.width
        text: root.detail
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
}

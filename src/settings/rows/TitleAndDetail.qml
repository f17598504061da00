import QtQuick
import Vorlex.Platform.Quick

// A title over a secondary detail line that wraps as it needs, both aligned to the leading
// edge (a mirrored layout's right) whatever their own script.
Column {
    id: root
    objectName: "titleAndDetail"

    property string title
    property string detail

    spacing: 1

    UiText {
        objectName: "titleAndDetailTitle"
        width: root.width
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: root.title
        size: 12
        weight: Font.Medium
        color: Qt.rgba(1, 1, 1, 0.92)
        wrapMode: Text.WordWrap
    }
    UiText {
        objectName: "titleAndDetailDetail"
        width: root.width
        widthGiven: true
        horizontalAlignment: Text.AlignLeft
        text: root.detail
        size: 10
        color: Qt.rgba(1, 1, 1, 0.55)
        wrapMode: Text.WordWrap
    }
}

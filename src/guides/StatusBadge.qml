import QtQuick
import Vorlex.Guides
import Vorlex.Platform.Quick

// A practice page's outcome: a symbol in the tint and a caption, on the tint at 13 %.
Rectangle {
    id: root

    // {symbol, tint, fill, text}.
    required property var status
    property real maximumWidth: 300

    implicitWidth: row.implicitWidth + 22
    implicitHeight: row.implicitHeight + 14
    radius: 8
    color: root.status.fill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.status.symbol
            tint: root.status.tint
            pixelSize: 12
        }
        UiText {
            objectName: "tourStatusText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(Math.ceil(implicitWidth), root.maximumWidth - 22 - 20)
            height: implicitHeight
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: root.status.text
            size: 10
            color: TourLook.white(0.8)
        }
    }
}

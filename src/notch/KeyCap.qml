import QtQuick
import Vorlex.Platform.Quick

// A key of the shortcuts page: an optional symbol and a monospaced label on a small cap.
Rectangle {
    id: root

    property string symbol
    property string label

    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + 5
    radius: 5
    color: Qt.rgba(1, 1, 1, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol.length > 0
            symbol: root.symbol
            pixelSize: 8.5
            opacity: 0.75
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.family: Typography.monoFamily
            font.pixelSize: Typography.pixels(8.5)
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.75)
        }
    }
}

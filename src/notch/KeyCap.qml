import QtQuick
import Vorlex.Platform.Quick

// A key of the shortcuts page: an optional key glyph ("⌘", "⌥", given by the shortcuts
// table) and a monospaced label on a small cap; both are text, shown as they are.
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
        UiText {
            objectName: "keyCapSymbol"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol.length > 0
            text: root.symbol
            size: 8.5
            weight: Font.DemiBold
            color: Qt.rgba(1, 1, 1, 0.75)
        }
        UiText {
            objectName: "keyCapLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            family: Typography.monoFamily
            size: 8.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.75)
        }
    }
}

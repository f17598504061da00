import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A capsule action of the home menu.
KitButton {
    id: root

    property string icon
    property string title
    property color tint: "white"

    implicitWidth: row.implicitWidth + 18
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, KitLook.pillFill(root.hovering))
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.icon
            tint: root.tint
            pixelSize: 11
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            size: 10.5
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, KitLook.pillTitle(root.hovering))
        }
    }
}

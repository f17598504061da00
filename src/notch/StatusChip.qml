import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The layout both status chips of the home menu share: at rest an 18 × 18 slot holding a dot
// of the status colour; under the pointer a capsule with the symbol and the text.
KitButton {
    id: root

    property string symbol
    property string text
    property color statusColor: "white"
    // The hover change: 120 ms, or the permission chips' 140 ms.
    property int fade: 120

    implicitWidth: KitLook.statusChipWidth(root.hovering, row.implicitWidth)
    implicitHeight: 18

    Behavior on implicitWidth { NumberAnimation { duration: root.fade; easing.type: Easing.OutQuad } }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, KitLook.statusChipFill(root.hovering))
        Behavior on color { ColorAnimation { duration: root.fade; easing.type: Easing.OutQuad } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Item {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            width: 12
            height: 12
            Symbol {
                anchors.centerIn: parent
                symbol: root.symbol
                tint: root.statusColor
                pixelSize: 9.5
            }
        }
        UiText {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.hovering
            text: root.text
            size: 10
            weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.95)
        }
        Rectangle {
            objectName: "statusDot"
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.hovering
            width: 8
            height: 8
            radius: 4
            color: root.statusColor
        }
    }
}

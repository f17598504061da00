pragma ComponentBehavior: Bound
import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Settings

// A capsule chip of the personalization and voice pages: an optional small bold symbol beside
// its label, brighter on a lighter capsule while selected. The capsule is the hit area.
KitButton {
    id: root
    objectName: "capsuleChip"

    property string label
    property string symbol
    property bool selected: false

    implicitWidth: content.implicitWidth + 14
    implicitHeight: content.implicitHeight + 8

    Rectangle {
        objectName: "capsuleChipFace"
        anchors.fill: parent
        radius: height / 2
        color: SectionsLook.chipFill(root.selected)
        border.width: 1
        border.color: SectionsLook.chipStroke(root.selected)
    }
    Row {
        id: content
        x: 7
        y: 4
        spacing: 3
        // Most chips show no symbol: a hidden image with no source costs less than a repeater
        // that would make one only for those that do, and a row leaves it out.
        Symbol {
            objectName: "capsuleChipSymbol"
            visible: root.symbol !== ""
            y: (content.height - height) / 2
            symbol: root.symbol
            pixelSize: 8
            tint: SectionsLook.chipContent(root.selected)
        }
        UiText {
            id: label
            objectName: "capsuleChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            size: 10.5
            color: SectionsLook.chipContent(root.selected)
        }
    }
}

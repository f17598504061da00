import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Recall

// A small push button of the memory page: its title on a light capsule, red for a destructive
// one, dimmed while disabled.
KitButton {
    id: root

    property string text
    property bool destructive: false

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 20
    opacity: root.enabled ? 1 : 0.4

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: MemoryLook.buttonFill(root.hovering && root.enabled)
        border.width: 1
        border.color: MemoryLook.buttonStroke
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    UiText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: 11
        weight: Font.Medium
        color: MemoryLook.buttonText(root.destructive)
    }
}

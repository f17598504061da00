import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// The capsule button of the update views; the prominent one is white with a black title.
KitButton {
    id: root

    property string title
    property bool prominent: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 12

    Rectangle {
        objectName: "updateButtonCapsule"
        anchors.fill: parent
        radius: height / 2
        color: KitLook.updateButtonFill(root.prominent, root.hovering)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    UiText {
        id: label
        anchors.centerIn: parent
        text: root.title
        size: 11.5
        weight: Font.DemiBold
        color: KitLook.updateButtonTitle(root.prominent)
    }
}

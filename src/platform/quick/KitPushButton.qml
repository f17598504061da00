import QtQuick
import Vorlex.Platform.Quick

// The kit's push button at the small or regular size: a light face with a white title, the
// tint's face when it is given one, a red title for a destructive action. Disabled, it is
// dimmed and takes no presses.
KitButton {
    id: root

    property string title
    property bool small: false
    // Invalid: the default face.
    property color tint
    property bool destructive: false

    implicitWidth: label.implicitWidth + 2 * KitControlsLook.padding(root.small)
    implicitHeight: KitControlsLook.controlHeight(root.small)
    opacity: KitControlsLook.enabledOpacity(root.enabled)

    Rectangle {
        objectName: "pushButtonFace"
        anchors.fill: parent
        radius: root.small ? 5 : 6
        color: KitControlsLook.buttonFill(root.tint, root.hovering, root.pressing)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    UiText {
        id: label
        objectName: "pushButtonTitle"
        anchors.centerIn: parent
        text: root.title
        size: KitControlsLook.fontSize(root.small)
        weight: Font.Medium
        color: KitControlsLook.buttonTitle(root.tint, root.destructive)
    }
}

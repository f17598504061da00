import QtQuick
import Vorlex.Platform.Quick

// A button's tooltip, made by the button at its first hover; it covers the button, so the
// tip sits where it would as the button's own child.
Item {
    id: root

    required property KitButton button

    anchors.fill: parent

    KitToolTip {
        objectName: "toolTip"
        delay: root.button.tipDelay
        visible: root.button.hovering && root.button.help.length > 0
        text: root.button.help
    }
}

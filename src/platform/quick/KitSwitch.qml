import QtQuick
import Vorlex.Platform.Quick

// A compact on/off switch (Controls' own is drawn in the desktop's style). A click asks for
// the other state through `flipped`; the owner's value comes back through `checked`.
KitButton {
    id: root

    property bool checked: false
    property color accent: "white"

    signal flipped(bool on)

    implicitWidth: 26
    implicitHeight: 15
    onClicked: root.flipped(!root.checked)

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? root.accent : Qt.rgba(1, 1, 1, root.hovering ? 0.28 : 0.2)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        objectName: "switchKnob"
        y: 1
        x: root.checked ? root.width - width - 1 : 1
        width: root.height - 2
        height: width
        radius: width / 2
        color: "white"
        Behavior on x { HoverFade {} }
    }
}

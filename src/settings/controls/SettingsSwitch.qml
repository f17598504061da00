import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick

// The settings page's on/off row: its title at the leading edge, a compact switch in the kit's
// look at the trailing one. `toggled` comes only from the user, never from a new `checked`.
// The control gives its title the width less its paddings, so the switch's side is padded: the
// left one when the layout is mirrored.
Switch {
    id: root
    objectName: "settingsSwitch"

    property real fontSize: 12

    padding: 0
    leftPadding: root.mirrored ? root.indicator.width + root.spacing : 0
    rightPadding: root.mirrored ? 0 : root.indicator.width + root.spacing
    spacing: 10
    focusPolicy: Qt.TabFocus

    indicator: Item {
        x: root.mirrored ? 0 : root.width - width
        y: (root.height - height) / 2
        implicitWidth: 26
        implicitHeight: 15
        Rectangle {
            objectName: "settingsSwitchTrack"
            anchors.fill: parent
            radius: height / 2
            color: root.checked ? Qt.rgba(0.26, 0.56, 1, 1) : Qt.rgba(1, 1, 1, root.hovered ? 0.28 : 0.2)
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            y: 1
            x: root.checked !== root.mirrored ? parent.width - width - 1 : 1
            width: parent.height - 2
            height: width
            radius: width / 2
            color: "white"
            Behavior on x { HoverFade {} }
        }
    }
    contentItem: UiText {
        horizontalAlignment: Text.AlignLeft
        text: root.text
        size: root.fontSize
        color: Qt.rgba(1, 1, 1, 0.9)
        wrapMode: Text.WordWrap
    }
}

import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// A capsule button of the alarm card: accent-filled with black text when prominent, faint
// white otherwise; the fill follows the pointer with an ease-out of 0.12 s.
KitButton {
    id: root

    property string title
    property bool prominent: false

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 12

    Rectangle {
        objectName: "alarmButtonFill"
        anchors.fill: parent
        radius: height / 2
        color: RemindersLook.alarmButtonFill(root.prominent, root.hovering)
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    UiText {
        id: label
        x: 14
        y: 6
        width: implicitWidth
        height: implicitHeight
        text: root.title
        size: 11.5
        weight: Font.DemiBold
        color: RemindersLook.alarmButtonText(root.prominent)
    }
}

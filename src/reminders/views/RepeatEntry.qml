import QtQuick
import QtQuick.Controls
import Vorlex.Platform.Quick
import Vorlex.Reminders

// One item of the repeat menu: its label, with a check mark beside the current rule; a
// submenu's item carries an arrow instead.
MenuItem {
    id: root

    property bool current: false

    implicitWidth: 200
    implicitHeight: 24
    padding: 0
    contentItem: Item {
        Symbol {
            objectName: "repeatCheck"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: root.current
            symbol: "checkmark"
            pixelSize: 10
            tint: "white"
        }
        UiText {
            x: 24
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 44
            height: implicitHeight
            text: root.text
            size: 11
            color: RemindersLook.white(0.9)
            elide: Text.ElideRight
        }
    }
    arrow: Symbol {
        x: root.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        visible: root.subMenu !== null
        symbol: "chevron.right"
        pixelSize: 9
        tint: "white"
        opacity: 0.6
    }
    indicator: Item {}
    background: Rectangle {
        radius: 5
        color: root.highlighted ? RemindersLook.alpha(RemindersLook.reminderAccent, 0.3) : "transparent"
    }
}

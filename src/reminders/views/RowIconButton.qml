import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Reminders

// A small symbol button of a row or the alarm card: brighter under the pointer, at once.
KitButton {
    id: root

    property string symbol
    property color tint: "white"

    implicitWidth: 16
    implicitHeight: 16

    Symbol {
        anchors.centerIn: parent
        symbol: root.symbol
        pixelSize: 12.5
        tint: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 1)
        opacity: root.tint.a * RemindersLook.iconButtonOpacity(root.hovering)
    }
}

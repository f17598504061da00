import QtQuick
import Vorlex.Platform.Quick
import Vorlex.Tasks.Views

// A symbol button of a card or the detail header: its tint a little brighter under the pointer.
KitButton {
    id: root

    property string symbol
    property color tint: "white"

    implicitWidth: 16
    implicitHeight: 16

    Glyph {
        anchors.centerIn: parent
        symbol: root.symbol
        pixelSize: 13
        colour: root.tint
        opacity: root.tint.a * TasksLook.rowButtonOpacity(root.hovering)
    }
}

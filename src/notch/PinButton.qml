import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// Keeps the island open when the pointer leaves.
KitButton {
    id: root

    property bool pinned: false

    implicitWidth: 16
    implicitHeight: 16
    help: KitLook.pinHelp(root.pinned, Texts.language)

    Symbol {
        objectName: "pinSymbol"
        anchors.centerIn: parent
        symbol: KitLook.pinSymbol(root.pinned)
        pixelSize: 11.5
        opacity: KitLook.pinForeground(root.pinned, root.hovering)
        Behavior on opacity { HoverFade {} }
    }
}

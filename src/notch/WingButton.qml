import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// A symbol button at a wing of the header.
KitButton {
    id: root

    property string symbol
    property bool active: false

    implicitWidth: 16
    implicitHeight: 16

    Symbol {
        anchors.centerIn: parent
        symbol: root.symbol
        pixelSize: KitLook.wingSymbolSize(root.symbol)
        opacity: KitLook.wingForeground(root.active, root.hovering)
        Behavior on opacity { HoverFade {} }
    }
}

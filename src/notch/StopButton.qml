import QtQuick
import Vorlex.Notch
import Vorlex.Platform.Quick

// Stops the running request.
KitButton {
    id: root

    implicitWidth: 15
    implicitHeight: 15

    Symbol {
        anchors.centerIn: parent
        symbol: "stop.circle.fill"
        tint: KitLook.missing
        pixelSize: 15
        opacity: KitLook.stopOpacity(root.hovering)
        Behavior on opacity { HoverFade {} }
    }
}

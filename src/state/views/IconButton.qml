import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// A bare symbol button of the composer.
KitButton {
    id: root

    property string symbol
    property bool active: false

    implicitWidth: 18
    implicitHeight: 18

    Symbol {
        anchors.centerIn: parent
        symbol: root.symbol
        pixelSize: 14
        opacity: ChatLook.iconButtonOpacity(root.active, root.hovering)
        Behavior on opacity { HoverFade {} }
    }
}

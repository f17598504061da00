import QtQuick
import Vorlex.Platform.Quick
import Vorlex.State.Views

// Sends the draft; greyed and inert while there is nothing to send.
KitButton {
    id: root

    implicitWidth: 20
    implicitHeight: 20
    help: Texts.string("chat.send", Texts.language)

    Symbol {
        readonly property color shade: ChatLook.sendColor(root.enabled, root.hovering)
        anchors.centerIn: parent
        symbol: "arrow.up.circle.fill"
        pixelSize: 20
        tint: Qt.rgba(shade.r, shade.g, shade.b, 1)
        opacity: shade.a
        Behavior on opacity { HoverFade {} }
    }
}
